#ifndef BENCHWINDOW_H
#define BENCHWINDOW_H

class QUdpSocket;
class VDRS;

// The monitor's real window as the benchmarks run it.
namespace BenchWindow {

// Shows the window and returns the socket it receives datagrams on; null, having said so on
// standard error, when the window could not bind its port.
const QUdpSocket *show(VDRS &window);

} // namespace BenchWindow

#endif // BENCHWINDOW_H
