/*
 * Drops ampersands in one pass; stepping on after a removal keeps the second of "&&".
 */
#include "spokentext.h"

namespace SpokenText {

QString withoutMnemonic(QString text)
{
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'&')
            text.remove(i, 1);
    }
    return text;
}

} // namespace SpokenText
