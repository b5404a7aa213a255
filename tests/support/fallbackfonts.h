#ifndef FALLBACKFONTS_H
#define FALLBACKFONTS_H

#include <QString>

// The fonts a desktop has for what DejaVu lacks, with lines taller than DejaVu's: the runs with
// fallback-fonts.conf, for which ctest sets VDRS_FALLBACK_FONTS, draw a router's texts from them.
namespace FallbackFonts {

// Whether this run draws from them.
bool inThisRun();

// The first of them that is not installed, with what to install; empty when all of them are.
QString missing();

} // namespace FallbackFonts

#endif // FALLBACKFONTS_H
