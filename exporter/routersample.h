#ifndef ROUTERSAMPLE_H
#define ROUTERSAMPLE_H

#include "routertable.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// One router's last datagram in the values and label texts of its metrics, made of standard
// types only so that the HTTP threads can read a copy without touching Qt. Every text is valid
// UTF-8: invalid bytes from the network have become U+FFFD.
struct RouterSample
{
    struct Station
    {
        std::string bssid;
        std::string channel;
        std::string ssid;
        double signalDbm = 0;
    };

    std::string router;
    std::chrono::steady_clock::time_point lastSeen;
    double lastDatagramSeconds = 0; // since the Unix epoch

    std::string mac; // empty for a short datagram, which carries none
    std::string firmware;
    std::string hardware;
    std::string user;
    std::string state;
    std::string externalAddress;
    std::string ssid;
    std::string bssid;
    double uptimeSeconds = 0;
    double channel = 0;
    double signalDbm = 0;
    double noiseDbm = 0;
    double linkRateBytesPerSecond = 0;
    double receiveRateBytesPerSecond = 0;
    double transmitRateBytesPerSecond = 0;
    std::uint64_t receiveBytes = 0;
    std::uint64_t transmitBytes = 0;
    std::uint64_t billingReceiveBytes = 0;
    std::uint64_t billingTransmitBytes = 0;
    std::uint64_t sessionReceiveBytes = 0;
    std::uint64_t sessionTransmitBytes = 0;
    bool hasScan = false; // only the long datagram carries a scan
    double scanStations = 0;
    std::vector<Station> stations;

    static RouterSample of(const QString &router, const RouterTable::Router &state);
};

#endif // ROUTERSAMPLE_H
