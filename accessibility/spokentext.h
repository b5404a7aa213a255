#ifndef SPOKENTEXT_H
#define SPOKENTEXT_H

#include <QString>

namespace SpokenText {

// A title of a menu command or a group box as said: the ampersand that marks the mnemonic goes,
// a doubled one stands for itself.
QString withoutMnemonic(QString text);

} // namespace SpokenText

#endif // SPOKENTEXT_H
