#pragma once

// "Do It !": reads the five fields of the main dialog, refuses a request that
// cannot work, asks for confirmation, converts with the dialog as the host and
// reports the outcome. Owns nothing between two commands; never closes the
// dialog. The pieces are separate so that each can be checked on its own.

#include <optional>
#include <string>
#include <string_view>

#include "code_page.h"
#include "convert_file.h"
#include "framework.h"
#include "retime_params.h"

namespace tempiro::ui {

// What the fields ask for, as typed: paths in the locale's encoding, unchanged.
struct ConvertRequest {
    std::string sourcePath;
    std::string destPath;
    RetimeParams params;
};

// The fields' texts, rates by the decimal rule and the offset by the integer
// rule (an empty offset is 0), neither looking at the C locale.
ConvertRequest ReadRequest(const CWnd& dialog);

// Both rates non-zero, both paths non-empty and different ignoring case
// (SameTextIgnoringCase of the core).
bool IsAcceptable(const ConvertRequest& request, CodePage codePage);

// The question asked before anything is written.
std::string ConfirmationText(const ConvertRequest& request);

// The message box that reports an outcome of a run from `sourcePath`; nothing
// for a finished run.
struct OutcomeMessage {
    std::string text;
    UINT type = MB_OK;
};
std::optional<OutcomeMessage> MessageFor(const ConvertOutcome& outcome,
                                         const std::string& sourcePath);

// The whole command on `dialog`, which is also the host of the run.
void RunConvertCommand(CWnd& dialog, ConvertHost& host);

}  // namespace tempiro::ui
