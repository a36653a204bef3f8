// SPDX-License-Identifier: MIT
// Where a top-level window truly stands, and the arithmetic between the
// outer rectangle that the settings store (frame included) and the client
// rectangle that the window system takes. Under X11 the frame is the window
// manager's: it is known only once the manager has put it round the window
// (EWMH _NET_FRAME_EXTENTS), and Qt's own idea of a reparented window's
// position can be stale, so both are asked of the X server itself.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMargins>
#include <QRect>
#include <QSize>

#include <optional>

class QWidget;

namespace app {

// The smallest outer size that still shows the tools panel and the message
// memo; a stored size below it is treated as absent.
inline constexpr QSize kMinOuterSize{233, 177};

bool ShowsTheControls(const QSize& outer);

// How much of the title bar must lie on a screen for the user to take
// hold of it and drag the window.
inline constexpr int kTitleGrip = 40;

// Where a stored outer rectangle goes on the screens' available areas
// (the desktop less its panels). Kept exactly while its title bar (the top
// caption rows of the frame, at least one) lies wholly on one area over
// kTitleGrip pixels or its whole width, and it is no larger than that
// area. Otherwise it is made no larger than the nearest area and moved the
// least distance that brings it whole onto that area; the nearest is the
// one that needs the least move.
QRect KeepReachable(const QRect& outer, int caption, const QList<QRect>& available);

// The client rectangle inside outer for that frame; never below 1 x 1.
QRect ClientFromOuter(const QRect& outer, const QMargins& frame);

// The outer rectangle round client, or nothing when it cannot be trusted:
// the frame is not known yet or reports negative sides, or the result is too
// small to show the controls (a transient 1 x 1 window, for instance).
std::optional<QRect> OuterFromClient(const QRect& client, const std::optional<QMargins>& frame);

// The frame round a shown top-level window: none when a window manager runs
// but has not framed the window yet; zero sides when there is no manager.
std::optional<QMargins> FrameOf(const QWidget* window);

// Asks the window manager for the frame a window will get, before it is
// shown, so that it can be placed once and right; returns when the manager
// has answered, or after a short while if it does not. Nothing to do where
// there is no window manager or it cannot tell in advance.
void AskFrameInAdvance(const QWidget* window);

// The client rectangle on the screen, as the window system has it now.
QRect ClientOnScreen(const QWidget* window);

// Whether the window is on the screen for the user to see: mapped, and under
// X11 framed and shown by the window manager, not halfway through that.
bool IsViewable(const QWidget* window);

// Whether a native event of the window (QWidget::nativeEvent) tells that its
// frame or its place on the screen may have changed.
bool IsPlacementNews(const QWidget* window, const QByteArray& eventType, const void* message);

}  // namespace app
