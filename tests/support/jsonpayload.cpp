/*
 * Parses a payload into an object, warning rather than failing on bad input.
 */
#include "jsonpayload.h"

#include <QDebug>
#include <QJsonDocument>

QJsonObject JsonPayload::object(const QByteArray &payload)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    // An array such as [1] parses without error, hence the second test.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        qWarning() << "not a JSON object:" << payload << error.errorString();
    return document.object();
}
