#ifndef JSONPAYLOAD_H
#define JSONPAYLOAD_H

#include <QByteArray>
#include <QJsonObject>

// What a JSON message that was published says, for tests that read it.
namespace JsonPayload {

// The object the payload holds; an empty one, with a warning that shows the payload, when it
// holds none.
QJsonObject object(const QByteArray &payload);

} // namespace JsonPayload

#endif // JSONPAYLOAD_H
