#include "printabletext.h"

namespace {

constexpr char16_t ControlPictures = 0x2400;
constexpr char16_t SymbolForDelete = 0x2421;

bool hidesAsReplacement(char16_t c)
{
    return (c >= 0x80 && c <= 0x9f) // C1 controls, among them NEL, a line break
        || c == 0x200e || c == 0x200f // left-to-right and right-to-left marks
        || (c >= 0x202a && c <= 0x202e) // embeddings, overrides and their end
        || (c >= 0x2066 && c <= 0x2069) // isolates and their end
        || c == 0x2028 || c == 0x2029; // line and paragraph separator
}

} // namespace

bool PrintableText::isHidden(QChar c)
{
    const char16_t code = c.unicode();
    return code < 0x20 || code == 0x7f || hidesAsReplacement(code);
}

QString PrintableText::of(const QString &text)
{
    QString shown = text;
    // Every character replaced lies in the Basic Multilingual Plane and so does its stand-in:
    // no surrogate of a pair is ever touched.
    for (QChar &c : shown) {
        const char16_t code = c.unicode();
        if (code < 0x20)
            c = QChar(char16_t(ControlPictures + code));
        else if (code == 0x7f)
            c = QChar(SymbolForDelete);
        else if (hidesAsReplacement(code))
            c = QChar::ReplacementCharacter;
    }
    return shown;
}
