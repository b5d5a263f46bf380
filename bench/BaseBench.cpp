#include "base/UserDefaults.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

// Reading a setting sits on paths that run per frame (preview rate, throttle).
static void BM_UserDefaultsRead(benchmark::State& state)
{
    QTemporaryDir dir;
    daderuz::base::UserDefaults d(dir.filePath(QStringLiteral("s.conf")));
    d.setValue(QStringLiteral("pfps"), 40);
    for (auto _ : state)
        benchmark::DoNotOptimize(d.intValue(QStringLiteral("pfps")));
}
BENCHMARK(BM_UserDefaultsRead);
