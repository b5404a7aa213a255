#ifndef BENCHROUTER_H
#define BENCHROUTER_H

#include "statusdatagram.h"

// The router whose datagrams the benchmarks decode and send, so that their figures speak of the
// same datagrams.
namespace BenchRouter {

// Its status in the given format, without scan list and without the values that a benchmark
// varies between datagrams (uptime, rates, signal and noise).
StatusDatagram status(StatusDatagram::Version version);

// The station at index i of its scan list (0 to 15), under the given name.
StatusDatagram::ScanEntry station(int i, const QByteArray &ssid);

} // namespace BenchRouter

#endif // BENCHROUTER_H
