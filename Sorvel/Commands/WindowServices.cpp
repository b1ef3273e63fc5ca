/*
 * Holds the one shared service table, created on first use with empty entries.
 */
#include "Sorvel/Commands/WindowServices.h"

namespace sorvel::app {

WindowServices& windowServices()
{
    static WindowServices services;
    return services;
}

} // namespace sorvel::app
