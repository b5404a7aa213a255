#ifndef PROCESSCOLLECTOR_H
#define PROCESSCOLLECTOR_H

#include <prometheus/collectable.h>
#include <prometheus/metric_family.h>

#include <vector>

// The standard process_* metrics of a Prometheus exporter, read from /proc/self on every scrape:
// CPU time, resident and virtual memory, open and most file descriptors, start time. A value
// that cannot be read is left out rather than shown as 0.
class ProcessCollector : public prometheus::Collectable
{
public:
    std::vector<prometheus::MetricFamily> Collect() const override;
};

#endif // PROCESSCOLLECTOR_H
