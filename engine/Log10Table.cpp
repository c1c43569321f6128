#include "engine/Log10Table.h"

#include <cmath>

Log10Table::Log10Table()
{
    for (int i = 0; i < size; ++i)
        values[(std::size_t) i] = (float) std::log10 (1.0 + i / 1024.0);
}

const Log10Table& Log10Table::instance()
{
    static const Log10Table table;
    return table;
}

namespace
{
// Built before main(), so that the first display frame does not build it on the audio thread.
[[maybe_unused]] const Log10Table& builtAtStartup = Log10Table::instance();
} // namespace
