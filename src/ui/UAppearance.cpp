// The style, palettes and icons of window mode.
#include "ui/UAppearance.h"

#include <QApplication>
#include <QGuiApplication>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleHints>
#include <cstdlib>
#include <string>

// The icon set is a resource of this library; a static library's resources are registered by hand.
static void RegisterIconResources() {
    // Q_INIT_RESOURCE cannot be used inside a namespace, so this wrapper sits at file scope.
    Q_INIT_RESOURCE(corvessa_icons);
}

namespace corvessa {

namespace {

// QColor lightness runs from 0 to 255; anything below the midpoint counts as dark.
bool IsDark(const QColor& colour) {
    return colour.lightness() < 128;
}

TColorScheme DesktopColorScheme() {
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    // Qt 6.5 and later report the scheme directly; an unknown scheme falls through to reading the
    // palette.
    switch (QGuiApplication::styleHints()->colorScheme()) {
    case Qt::ColorScheme::Dark:
        return TColorScheme::Dark;
    case Qt::ColorScheme::Light:
        return TColorScheme::Light;
    default:
        break;
    }
#endif
    // The desktop's own palette, as its platform theme gives it before the style replaces it.
    return IsDark(QGuiApplication::palette().color(QPalette::Window)) ? TColorScheme::Dark
                                                                      : TColorScheme::Light;
}

QPalette DarkPalette() {
    QPalette palette;
    // Fields lighter than the window: Fusion outlines check boxes and frames in a shade darker
    // than the window, which would vanish on darker fields.
    const QColor window(0x2a, 0x2d, 0x32);
    const QColor base(0x37, 0x3b, 0x41);
    const QColor text(0xe6, 0xe8, 0xeb);
    const QColor disabledText(0x7d, 0x82, 0x8a);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, QColor(0x3d, 0x41, 0x48));
    palette.setColor(QPalette::ToolTipBase, QColor(0x44, 0x48, 0x4f));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, disabledText);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0x3a, 0x3e, 0x45));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, QColor(0xff, 0x7b, 0x72));
    palette.setColor(QPalette::Light, QColor(0x4a, 0x4f, 0x57));
    palette.setColor(QPalette::Midlight, QColor(0x3e, 0x42, 0x49));
    palette.setColor(QPalette::Mid, QColor(0x26, 0x29, 0x2d));
    palette.setColor(QPalette::Dark, QColor(0x1a, 0x1c, 0x1f));
    palette.setColor(QPalette::Shadow, QColor(0x0d, 0x0e, 0x10));
    palette.setColor(QPalette::Highlight, QColor(0x2f, 0x7f, 0xd1));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(0x6c, 0xb4, 0xff));
    palette.setColor(QPalette::LinkVisited, QColor(0xb4, 0x8c, 0xff));
    // The three text roles share the dim grey when disabled, and disabled fields take the window
    // colour so they recede.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x4a, 0x4f, 0x57));
    palette.setColor(QPalette::Disabled, QPalette::Base, window);
    return palette;
}

} // namespace

TColorScheme PreferredColorScheme() {
    const char* chosen = std::getenv("CORVESSA_COLOR_SCHEME");
    // Only exact lowercase "dark" or "light" is honoured; any other value defers to the desktop.
    if (chosen != nullptr) {
        if (std::string(chosen) == "dark") return TColorScheme::Dark;
        if (std::string(chosen) == "light") return TColorScheme::Light;
    }
    return DesktopColorScheme();
}

QPalette SchemePalette(TColorScheme scheme) {
    if (scheme == TColorScheme::Dark) return DarkPalette();
    // This is Fusion's standard palette, because SetUpAppearance sets the style before it applies
    // a scheme.
    return QApplication::style()->standardPalette();
}

void ApplyColorScheme(TColorScheme scheme) {
    QApplication::setPalette(SchemePalette(scheme));
}

void SetUpAppearance() {
    RegisterIconResources();
    // The preference is read before setStyle, since the fallback inspects the desktop palette that
    // the style would replace.
    const TColorScheme scheme = PreferredColorScheme();
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    ApplyColorScheme(scheme);
    QApplication::setWindowIcon(ApplicationIcon());
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    // The preference is checked again on each desktop change, so the environment variable still
    // overrides the desktop.
    QObject::connect(QGuiApplication::styleHints(), &QStyleHints::colorSchemeChanged, qApp,
                     [] { ApplyColorScheme(PreferredColorScheme()); });
#endif
}

bool DarkPaletteInUse() {
    return IsDark(QApplication::palette().color(QPalette::Window));
}

QIcon ThemeIcon(const QString& name) {
    // A themed icon of that name wins; the bundled SVG is used only when the theme has none.
    return QIcon::fromTheme(name, QIcon(":/icons/" + name + ".svg"));
}

QIcon ApplicationIcon() {
    return ThemeIcon("corvessa");
}

QColor ErrorTextColor() {
    // Decided from the palette at call time, so a colour fetched before a scheme switch keeps the
    // old scheme's shade.
    return DarkPaletteInUse() ? QColor(0xff, 0x8a, 0x80) : QColor(0xc0, 0x00, 0x00);
}

QColor SuccessTextColor() {
    return DarkPaletteInUse() ? QColor(0x6f, 0xdc, 0x8c) : QColor(0x00, 0x73, 0x2e);
}

QColor NoticeTextColor() {
    // Takes the link colour of the palette in use, so it follows the scheme without a branch here.
    return QApplication::palette().color(QPalette::Link);
}

QString TextColorStyle(const QColor& colour) {
    // QColor::name gives "#rrggbb", so the light error colour becomes "color: #c00000;".
    return "color: " + colour.name() + ";";
}

} // namespace corvessa
