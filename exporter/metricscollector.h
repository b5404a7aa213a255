#ifndef METRICSCOLLECTOR_H
#define METRICSCOLLECTOR_H

#include "metricsstore.h"

#include <prometheus/collectable.h>
#include <prometheus/metric_family.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

// Builds the metric families afresh from the store's snapshot on every scrape, so that a
// router's own counters are shown as it sent them and a silent router's series disappear.
// Runs on the HTTP threads; it reads nothing but the store and its own constant settings.
class MetricsCollector : public prometheus::Collectable
{
public:
    enum class ScanMetrics { Off, Count, Stations };

    struct Settings
    {
        std::chrono::milliseconds staleAfter {30000};
        ScanMetrics scan = ScanMetrics::Count;
        bool user = false;
        std::string version;
    };

    MetricsCollector(std::shared_ptr<const MetricsStore> store, Settings settings);

    std::vector<prometheus::MetricFamily> Collect() const override;

private:
    const std::shared_ptr<const MetricsStore> store;
    const Settings settings;
};

#endif // METRICSCOLLECTOR_H
