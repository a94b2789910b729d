/*
 * Runs the convert command on the main dialog. ReadRequest turns the five fields into a request,
 * and IsAcceptable screens it, with one fixed refusal for every failed check. ConfirmationText is
 * then put to the user as a yes/no question. Only on Yes does ConvertFile run with the dialog's
 * host and the current code page. MessageFor maps the outcome to at most one message box, and the
 * dialog's title is put back afterwards.
 */
#include "convert_command.h"

#include "full_path.h"
#include "number_rules.h"
#include "resource.h"

namespace tempiro::ui {
namespace {

// Shown for every request IsAcceptable turns down, whichever of its checks failed.
constexpr const char* kRefusal =
    "Ooopss ...\nPlease give me 2 frame rates and 2 different files ...";

}  // namespace

ConvertRequest ReadRequest(const CWnd& dialog) {
    ConvertRequest request;
    request.sourcePath = dialog.GetDlgItemText(IDC_SOURCE_FILE);
    request.destPath = dialog.GetDlgItemText(IDC_DEST_FILE);
    request.params.sourceFps = ReadDecimal(dialog.GetDlgItemText(IDC_SOURCE_FPS));
    request.params.destFps = ReadDecimal(dialog.GetDlgItemText(IDC_DEST_FPS));
    request.params.frameOffset = ReadInteger(dialog.GetDlgItemText(IDC_FRAME_OFFSET));
    return request;
}

// A zero rate from an empty or unreadable field fails here. The paths are compared by the code
// page's case rules, so "A.SUB" against "a.sub" is refused before any file is opened.
bool IsAcceptable(const ConvertRequest& request, CodePage codePage) {
    return request.params.sourceFps != 0 && request.params.destFps != 0 &&
           !request.sourcePath.empty() && !request.destPath.empty() &&
           !SameTextIgnoringCase(request.sourcePath, request.destPath, codePage);
}

std::string ConfirmationText(const ConvertRequest& request) {
    return "Please confirm: Convert subtitle file " + request.sourcePath + " with " +
           FormatShortest15(request.params.sourceFps) + " FPS to " +
           FormatShortest15(request.params.destFps) + " FPS into file " + request.destPath +
           " ?\nThere will be no checks, Destination file will be overwritten if it exists !\n"
           "I am to lazy to add dozens of checks for such a simple task ...\n"
           "Ah, by the way, each line has to start with two numbers, each enclosed in {} !";
}

std::optional<OutcomeMessage> MessageFor(const ConvertOutcome& outcome,
                                         const std::string& sourcePath) {
    switch (outcome.status) {
        case ConvertStatus::Converted:
            return std::nullopt;  // no completion message
        case ConvertStatus::SourceOpenFailed:
            return OutcomeMessage{"Could not open sourcefile !", MB_OK | MB_ICONEXCLAMATION};
        case ConvertStatus::DestOpenFailed:
        // A destination found to be the source gets the same text as one that could not be opened.
        case ConvertStatus::DestIsSource:
            return OutcomeMessage{"Could not open destinationfile !", MB_OK | MB_ICONEXCLAMATION};
        case ConvertStatus::ReadFailed:
            // Read and write failures name outcome.path, the file the run reports. A failure for
            // lack of memory names the full source path instead.
            return OutcomeMessage{AfxFormatString1(AFX_IDP_FILE_GENERIC, outcome.path),
                                  MB_OK | MB_ICONSTOP};
        case ConvertStatus::WriteFailed:
            return OutcomeMessage{AfxFormatString1(AFX_IDP_FILE_DISKFULL, outcome.path),
                                  MB_OK | MB_ICONSTOP};
        case ConvertStatus::OutOfMemory:
            // The dialog has no message of its own for it: it says what it says for
            // any other failure of the run that is no full disk. The run has already
            // gone on with fewer threads as far as it could.
            return OutcomeMessage{AfxFormatString1(AFX_IDP_FILE_GENERIC, FullPath(sourcePath)),
                                  MB_OK | MB_ICONSTOP};
    }
    // Reached only for a status value outside the cases above; no message is shown.
    return std::nullopt;
}

void RunConvertCommand(CWnd& dialog, ConvertHost& host) {
    const ConvertRequest request = ReadRequest(dialog);
    if (!IsAcceptable(request, AfxGetCodePage())) {
        AfxMessageBox(kRefusal, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // Any answer but Yes ends the command with nothing written.
    if (AfxMessageBox(ConfirmationText(request), MB_YESNO | MB_ICONEXCLAMATION) != IDYES) return;

    // The title is kept before the run and set back after it on every outcome, also after a
    // failure message has been shown.
    const std::string caption = dialog.GetWindowText();
    ConvertOptions options;
    options.codePage = AfxGetCodePage();  // braces inside double-byte characters are text
    const ConvertOutcome outcome =
        ConvertFile(request.sourcePath, request.destPath, request.params, host, options);
    if (const auto message = MessageFor(outcome, request.sourcePath))
        AfxMessageBox(message->text, message->type);
    dialog.SetWindowText(caption);
}

}  // namespace tempiro::ui
