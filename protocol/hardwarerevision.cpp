/*
 * Maps one revision byte to a static, untranslated text through two lookups whose codes do not
 * overlap, so at most one of them gives non-null for a byte.
 */
#include "hardwarerevision.h"

#include <QtGlobal>

namespace HardwareRevision {

const char *model(char code)
{
    switch (code) {
    case '1':
        return QT_TRANSLATE_NOOP("VDRS", "WRT54G V1");
    case '2':
        return QT_TRANSLATE_NOOP("VDRS", "WRT54G >=V2");
    default:
        return nullptr;
    }
}

const char *condition(char code)
{
    switch (code) {
    case '?':
        return QT_TRANSLATE_NOOP("VDRS", "Störung");
    case 'u':
        return QT_TRANSLATE_NOOP("VDRS", "unbekannt");
    default:
        return nullptr;
    }
}

} // namespace HardwareRevision
