#ifndef HARDWAREREVISION_H
#define HARDWAREREVISION_H

// What the hardware revision byte of a datagram names. The texts are source texts of the window's
// "VDRS" context, which translates them; the exporter sends them as they are.
namespace HardwareRevision {

// The router model, for '1' and '2'; null for any other byte.
const char *model(char code);
// What the router says instead of a model: a fault ('?') or that it does not know ('u'); null
// for any other byte.
const char *condition(char code);

} // namespace HardwareRevision

#endif // HARDWAREREVISION_H
