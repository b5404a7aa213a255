#ifndef STATUSPORT_H
#define STATUSPORT_H

#include <QtGlobal>

// The router's firmware sends its status datagrams to this UDP port.
constexpr quint16 STATUS_PORT = 26585;

#endif // STATUSPORT_H
