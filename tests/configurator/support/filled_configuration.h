#pragma once

#include <QString>

#include <cstddef>

// Stored configurations at the size limit (kMaxConfigFileBytes): the table of
// the model's sections fixture followed by filler text (support/file_limit.h)
// that brings the file to the size wanted, in one of its sections.
enum class FillerSection {
    Users,        // a users section whose one user, "filler", has it as password
    StartOptions, // a start-options section with it as trust folder
};

// Writes such a file with filler of fillerBytes; the file's size.
std::size_t WriteFilledConfiguration(const QString& path, std::size_t fillerBytes,
                                     FillerSection section = FillerSection::Users);

// Whether the configurator's loader and the server's take the whole file.
bool BothProgramsRead(const QString& path);
