#pragma once

// Where a window of its own (no owner) first appears: centred on its screen,
// frame included. The layer's own part; the program never sees it.

#include <QMargins>
#include <optional>

class QWidget;

namespace tempiro::platform {

// The frame the window manager will put around `window` once it is mapped, as
// the window manager announces it before that (in the toolkit's pixels).
// Makes the window's native side if it has none yet; `window` must not be on
// screen. Waits for the window manager's answer, however long it takes, and
// stops waiting when the window manager goes away. nullopt where no window
// manager announces frames: no window manager, one that cannot say in
// advance, or a window system other than X11.
std::optional<QMargins> AnnouncedFrameExtents(QWidget& window);

// Puts `window`, not yet on screen, where it will be centred on its screen once
// shown: from the announced frame, or the client area alone where none is
// announced. Placed once, before it is shown, so the window manager never
// moves a window the user may already be dragging.
void PlaceCentred(QWidget& window);

}  // namespace tempiro::platform
