// The explainer speaks the write diagnostics' vocabulary (operation, severity, fix, finding); it is
// defined once, with the diagnostics.
#pragma once

#include "SorvelCore/Diagnostics/DiagnosticReport.h"
