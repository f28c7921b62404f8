#include "app/StatusLog.h"

#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace {

constexpr int ColourRole = Qt::UserRole + 1;
constexpr double ReadableContrast = 4.5;

double Luminance(const QColor& colour)
{
    auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const QColor rgb = colour.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

// Contrast of two colours as the WCAG measures it, 1 to 21.
double ContrastRatio(const QColor& a, const QColor& b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Every line is drawn in the colour of its kind, made readable on the
// background it is drawn on. A selected line keeps its colour: it is drawn
// on a light tint of the selection colour instead of on the selection colour
// itself, against which red or green text would not read.
class TStatusLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const auto kind = static_cast<TStatusColour>(index.data(ColourRole).toInt());
        const bool selected = option->state & QStyle::State_Selected;
        QPalette& palette = option->palette;
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            const QColor base = palette.color(group, QPalette::Base);
            if (!selected) {
                if (const QColor text = TextColour(kind, base); text.isValid())
                    palette.setColor(group, QPalette::Text, text);
                continue;
            }
            const QColor selection = palette.color(group, QPalette::Highlight);
            auto mix = [](int a, int b) { return (a * 13 + b * 7) / 20; };
            const QColor tint(mix(base.red(), selection.red()), mix(base.green(), selection.green()),
                              mix(base.blue(), selection.blue()));
            const QColor text = TextColour(kind, tint);
            palette.setColor(group, QPalette::Highlight, tint);
            palette.setColor(group, QPalette::HighlightedText,
                             text.isValid() ? text : palette.color(group, QPalette::Text));
        }
    }

private:
    // LogTextColour, worked out once for each kind and background.
    QColor TextColour(TStatusColour kind, const QColor& background) const
    {
        const auto key = std::make_pair(background.rgba(), kind);
        auto known = FTextColours.find(key);
        if (known == FTextColours.end())
            known = FTextColours.emplace(key, LogTextColour(kind, background)).first;
        return known->second;
    }

    mutable std::map<std::pair<QRgb, TStatusColour>, QColor> FTextColours;
};

}  // namespace

QColor IndicatorColour(TStatusColour colour, bool blinkOn)
{
    switch (colour) {
    case TStatusColour::Green: return QColor(0, 255, 64);
    case TStatusColour::Orange: return QColor(255, 128, 0);
    case TStatusColour::Red: return blinkOn ? QColor(255, 0, 0) : QColor(0, 0, 0);
    case TStatusColour::None: break;
    }
    return {};
}

QColor LogTextColour(TStatusColour colour, const QColor& background)
{
    const QColor base = IndicatorColour(colour);
    if (!base.isValid())
        return {};
    // Toward black on a light background, toward white on a dark one, in
    // small steps that keep the hue.
    const bool darken = Luminance(background) > 0.18;
    QColor shade = base;
    for (int step = 1; step <= 20 && ContrastRatio(shade, background) < ReadableContrast; ++step) {
        const double t = step / 20.0;
        auto move = [&](int c) { return static_cast<int>(std::lround(darken ? c * (1 - t) : c + (255 - c) * t)); };
        shade = QColor(move(base.red()), move(base.green()), move(base.blue()));
    }
    return shade;
}

TStatusLog::TStatusLog(QWidget* parent) : QListWidget(parent)
{
    setItemDelegate(new TStatusLineDelegate(this));
    // Where the user leaves the view decides: at the end it follows new
    // lines, above it it stays. The range grows with the lines (and only
    // once the log is laid out, which a hidden log is not): the end is
    // followed from there, so the newest line is in view however late that is.
    QScrollBar* bar = verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) { FFollow = value >= bar->maximum(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (FFollow)
            bar->setValue(maximum);
    });
}

void TStatusLog::AddLine(const std::string& line, TStatusColour colour)
{
    auto* item = new QListWidgetItem(QString::fromStdString(line));
    item->setData(ColourRole, static_cast<int>(colour));
    addItem(item);
}

TStatusColour TStatusLog::LineColour(int row) const
{
    const QListWidgetItem* line = item(row);
    return line ? static_cast<TStatusColour>(line->data(ColourRole).toInt()) : TStatusColour::None;
}
