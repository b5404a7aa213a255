/*
 * Reads the kernel's text files under /proc afresh on each scrape and turns them into metric
 * families. Each reader returns an empty optional when its source cannot be read or parsed.
 * Collect() and add() then leave out the metrics that depend on it and still report the rest.
 * Nothing is kept between calls.
 */
#include "processcollector.h"

#include <prometheus/client_metric.h>
#include <prometheus/metric_type.h>

#include <dirent.h>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

using prometheus::MetricFamily;
using prometheus::MetricType;

namespace {

// The fields of /proc/self/stat that the metrics need, counted from 1 as proc(5) does.
struct Stat
{
    double userTicks = 0; // 14
    double systemTicks = 0; // 15
    double startTicks = 0; // 22, since boot
    double virtualBytes = 0; // 23
    // Counted in pages, not bytes: Collect() multiplies by the page size.
    double residentPages = 0; // 24
};

std::optional<Stat> readStat()
{
    std::ifstream file("/proc/self/stat");
    std::string line;
    if (!std::getline(file, line))
        return std::nullopt;
    // The command name in field 2 may hold spaces and parentheses: the fields after it start
    // after its last closing parenthesis.
    const std::string::size_type close = line.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    // Starts at the space before field 3, which >> skips.
    std::istringstream fields(line.substr(close + 1));
    std::string skip;
    Stat stat;
    // Fields 3 to 13.
    for (int field = 3; field <= 13; ++field)
        fields >> skip;
    fields >> stat.userTicks >> stat.systemTicks;
    // Fields 16 to 21, between the system time and the start time.
    for (int field = 16; field <= 21; ++field)
        fields >> skip;
    fields >> stat.startTicks >> stat.virtualBytes >> stat.residentPages;
    // Once one read fails, the later ones fail too, so this single check covers all the fields
    // above.
    if (!fields)
        return std::nullopt;
    return stat;
}

// The start time in /proc/self/stat counts from boot; the btime line of /proc/stat gives the boot
// itself in seconds since the Unix epoch.
std::optional<double> bootTimeSeconds()
{
    std::ifstream file("/proc/stat");
    std::string key;
    while (file >> key) {
        if (key == "btime") {
            double seconds = 0;
            if (file >> seconds)
                return seconds;
            return std::nullopt;
        }
        // Drops the rest of the line, so that the next word read is again the first of its line.
        file.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return std::nullopt;
}

std::optional<double> openDescriptors()
{
    DIR *dir = ::opendir("/proc/self/fd");
    if (!dir)
        return std::nullopt;
    double count = 0;
    while (const dirent *entry = ::readdir(dir)) {
        // Leaves out "." and "..": the other entries are named by descriptor numbers.
        if (entry->d_name[0] != '.')
            ++count;
    }
    ::closedir(dir);
    return count - 1; // the directory's own descriptor, open while it is read
}

void add(std::vector<MetricFamily> &families, const char *name, const char *help, MetricType type,
         std::optional<double> value)
{
    // Lets a caller pass a reader's result straight in: an empty one adds no family at all.
    if (!value)
        return;
    MetricFamily family;
    family.name = name;
    family.help = help;
    family.type = type;
    prometheus::ClientMetric metric;
    // The value must go into the member that belongs to the type, since the serializer reads that
    // one.
    if (type == MetricType::Counter)
        metric.counter.value = *value;
    else
        metric.gauge.value = *value;
    family.metric.push_back(std::move(metric));
    families.push_back(std::move(family));
}

} // namespace

std::vector<MetricFamily> ProcessCollector::Collect() const
{
    std::vector<MetricFamily> families;
    const double ticksPerSecond = double(::sysconf(_SC_CLK_TCK));
    const std::optional<Stat> stat = readStat();
    const std::optional<double> boot = bootTimeSeconds();
    rlimit files = {};
    const bool hasLimit = ::getrlimit(RLIMIT_NOFILE, &files) == 0;

    if (stat) {
        // With 100 ticks per second, 250 user and 50 system ticks make 3 seconds.
        add(families, "process_cpu_seconds_total",
            "Total user and system CPU time spent in seconds.", MetricType::Counter,
            (stat->userTicks + stat->systemTicks) / ticksPerSecond);
    }
    add(families, "process_open_fds", "Number of open file descriptors.", MetricType::Gauge,
        openDescriptors());
    if (hasLimit) {
        // The soft limit, which is the one that the kernel enforces.
        add(families, "process_max_fds", "Maximum number of open file descriptors.",
            MetricType::Gauge, double(files.rlim_cur));
    }
    if (stat) {
        add(families, "process_virtual_memory_bytes", "Virtual memory size in bytes.",
            MetricType::Gauge, stat->virtualBytes);
        add(families, "process_resident_memory_bytes", "Resident memory size in bytes.",
            MetricType::Gauge, stat->residentPages * double(::sysconf(_SC_PAGESIZE)));
    }
    if (stat && boot) {
        // A boot at 1700000000 and a start 12345 ticks later, at 100 ticks per second, make
        // 1700000123.45.
        add(families, "process_start_time_seconds",
            "Start time of the process since unix epoch in seconds.", MetricType::Gauge,
            *boot + stat->startTicks / ticksPerSecond);
    }
    return families;
}
