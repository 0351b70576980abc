#pragma once

#include "portio_com.h"

#include <string>
#include <utility>

// The serial port with its device path replaced (empty: the real path), so
// that it opens one end of a pseudo-terminal pair.
class TestComPort : public CPortIO_COM {
public:
    explicit TestComPort(std::string path = {}) : Path(std::move(path)) {}
    std::string RealPath() const { return CPortIO_COM::DevicePath(); }

protected:
    std::string DevicePath() const override { return Path.empty() ? CPortIO_COM::DevicePath() : Path; }

private:
    std::string Path;
};
