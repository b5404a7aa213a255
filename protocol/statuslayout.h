#ifndef STATUSLAYOUT_H
#define STATUSLAYOUT_H

// Byte offsets of the status datagram, shared by the decoder and the encoder.
namespace StatusLayout {

constexpr int Version = 0;
constexpr int BuildNo = 2;
constexpr int HwRev = 6;
constexpr int Byte7 = 7;
constexpr int Username = 8;
constexpr int UsernameSize = 17;
constexpr int State = 25;
constexpr int StateSize = 17;
constexpr int Uptime = 42;
constexpr int TotalTx = 46;
constexpr int TotalRx = 54;
constexpr int UnbilledTx = 62;
constexpr int UnbilledRx = 70;
constexpr int OpenTx = 78;
constexpr int OpenRx = 86;
constexpr int CurrentTxRate = 94;
constexpr int CurrentRxRate = 98;
constexpr int Ssid = 102;
constexpr int SsidSize = 33;
constexpr int Bssid = 135;
constexpr int MacSize = 6;
constexpr int Channel = 141;
constexpr int Rssi = 142;
constexpr int Noise = 143;
constexpr int Rate = 144;
constexpr int PublicIP = 145;
constexpr int V0201Size = 149;

constexpr int WlanMAC = 149;
constexpr int ScanAge = 155;
constexpr int StationCount = 157;
constexpr int ScanList = 159;
constexpr int V0301Size = 831;

// One entry of the scan list, offsets relative to the entry.
constexpr int EntrySize = 42;
constexpr int MaxEntries = 16;
constexpr int EntryBssid = 0;
constexpr int EntryRssi = 6;
constexpr int EntryNoise = 7;
constexpr int EntryChannel = 8;
constexpr int EntrySsidLength = 9;
constexpr int EntrySsid = 10;
constexpr int EntrySsidSize = 32;

} // namespace StatusLayout

#endif // STATUSLAYOUT_H
