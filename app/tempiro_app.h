#pragma once

// The application: shows the main dialog modally and ends when it closes.

#include "framework.h"

class CTempiroApp : public CWinApp {
public:
    CTempiroApp() = default;

    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};
