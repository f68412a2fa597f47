// The desktop program's Qt side of the main dialog: its icon, the icon swap
// while minimized and the Open dialog.
#pragma once

class QIcon;

// The program's icon "LINTROVE": 32 x 32 in 16 colours, compiled in.
QIcon LintroveIcon();

// Fills g_desktop for the Qt backend: minimizing swaps the program icon in
// and asks for the user's attention (the caption flash), restoring puts the
// icon of before back, Open File runs the platform's file dialog, and the
// dialog's start puts Qt's own texts in the window's language and the
// queue's tooltip, open and context menu on the list.
void InstallQtDesktop();

// Qt's own texts (the Open dialog, the standard buttons, an edit field's
// menu) in French, from Qt's translations as the system installed them, or
// back in English. Without the translations they stay English.
void UseQtTexts(bool french);
