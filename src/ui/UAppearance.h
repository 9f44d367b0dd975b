// The look of window mode: the Fusion style with a light or a dark palette that follows the
// desktop's preference, the program's icon on every window, and the program's own icon set,
// used where the desktop's icon theme has no icon of the same name.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QString>

namespace corvessa {

enum class TColorScheme { Light, Dark };

// The scheme the windows use: CORVESSA_COLOR_SCHEME ("light" or "dark") when set, else the
// desktop's preference.
TColorScheme PreferredColorScheme();

// The palette of the scheme on the Fusion style.
QPalette SchemePalette(TColorScheme scheme);

// Sets the Fusion style, the palette of the preferred scheme (kept in step with the desktop's
// preference where Qt reports its changes) and the program's icon for every window. Called once,
// after the application object is made.
void SetUpAppearance();

// Switches the palette to the scheme.
void ApplyColorScheme(TColorScheme scheme);

// True while the application's palette is a dark one.
bool DarkPaletteInUse();

// The icon of that name in the desktop's icon theme, else the program's own of that name
// (":/icons/<name>.svg"). Names follow the freedesktop icon naming ("document-open"); concepts of
// this program have names of their own ("corvessa-table").
QIcon ThemeIcon(const QString& name);

// The program's icon.
QIcon ApplicationIcon();

// Text colours that read well on the palette in use.
QColor ErrorTextColor();
QColor SuccessTextColor();
QColor NoticeTextColor();
// A style sheet that sets the text colour.
QString TextColorStyle(const QColor& colour);

} // namespace corvessa
