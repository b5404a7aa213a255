/*
 * Tells a test whether this run uses the fallback fonts and which one is lacking.
 */
#include "fallbackfonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace FallbackFonts {

bool inThisRun()
{
    // Only the variable's presence counts: an empty value or 0 turns it on too.
    return qEnvironmentVariableIsSet("VDRS_FALLBACK_FONTS");
}

QString missing()
{
    for (const char *family : {"Noto Sans Symbols2", "Noto Color Emoji", "WenQuanYi Micro Hei"}) {
        // Stops at the first family lacking, though the message lists the packages for all three.
        if (!QFontDatabase::families().contains(QLatin1String(family)))
            return QStringLiteral("the fallback font \"%1\" is not installed: install the Debian "
                                  "packages fonts-noto-core, fonts-noto-color-emoji and "
                                  "fonts-wqy-microhei")
                .arg(QLatin1String(family));
    }
    return QString();
}

} // namespace FallbackFonts
