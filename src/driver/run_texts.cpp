#include "driver/run.h"

// Set at start-up; the report and the posted message quote them too.
std::string VersionText;
std::string DateText;
