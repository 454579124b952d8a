// The converter's graphical application: drawing text and pictures needs a
// QGuiApplication even without a display.
#pragma once

namespace brimolet {

// Makes one on the offscreen platform unless there is one already; it lives
// until the process ends. Qt's warnings about the runtime folder, which the
// offscreen platform never uses, are dropped; every other message still
// reaches standard error. Throws BrimoletError when a non-graphical
// application exists.
void EnsureGuiApplication();

}  // namespace brimolet
