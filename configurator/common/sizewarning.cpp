#include "sizewarning.h"

#include "configtext.h"
#include "texts.h"

#include <QLocale>

#include <cmath>

namespace {

constexpr double kBytesPerMiB = 1 << 20;

// Rounded up to a tenth, so that a file just over the limit never reads as
// the limit itself.
QString MiB(const QLocale& russian, std::size_t bytes)
{
    const double tenths = std::ceil(static_cast<double>(bytes) / kBytesPerMiB * 10);
    return russian.toString(tenths / 10, 'f', std::fmod(tenths, 10) == 0 ? 0 : 1);
}

} // namespace

QString TooLargeWarning(std::size_t fileBytes)
{
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    return QString(Texts::ConfigurationTooLarge)
        .arg(MiB(russian, fileBytes), russian.toString(qulonglong(fileBytes)), MiB(russian, kMaxConfigFileBytes),
             russian.toString(qulonglong(kMaxConfigFileBytes)));
}
