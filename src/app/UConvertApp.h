// The conversion tools' application: owns what sessions need and frees itself after its run.
#pragma once

#include "app/UApp.h"

namespace corvessa {

class TConvertApp : public TDataApp {
public:
    using TDataApp::TDataApp;
};

} // namespace corvessa
