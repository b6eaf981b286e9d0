#include "opaque_field.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionFrame>

namespace {

// What the kept panel was drawn for: a panel is drawn again when any of it changes.
struct PanelKey
{
    QSize size;
    qreal dpr = 0;
    QStyle::State state;
    qint64 palette = 0;
    QRgb background = 0;
    int lineWidth = 0;
    int midLineWidth = 0;
    Qt::LayoutDirection direction = Qt::LeftToRight;

    bool operator==(const PanelKey &) const = default;
};

// The application's style, but for one field's panel, which it draws under the field from the
// picture it keeps: the parent's colour with the style's own panel drawn on it, so each pixel is
// the one the parent and the style would paint there.
class OpaqueFieldStyle final : public QProxyStyle
{
public:
    // Draws as `base` does, which it owns, and belongs to `owner`.
    OpaqueFieldStyle(QStyle *base, QObject *owner) : QProxyStyle(base) { setParent(owner); }

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option);
        const QWidget *parent = widget ? widget->parentWidget() : nullptr;
        if (element != PE_PanelLineEdit || !frame || !parent) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        const QBrush back = parent->palette().brush(parent->backgroundRole());
        const qreal dpr = painter->device()->devicePixelRatio();
        const PanelKey key{option->rect.size(), dpr,
                           option->state,       option->palette.cacheKey(),
                           back.color().rgba(), frame->lineWidth,
                           frame->midLineWidth, option->direction};
        if (panel_.isNull() || !(key == key_)) {
            key_ = key;
            panel_ = QPixmap(option->rect.size() * dpr);
            panel_.setDevicePixelRatio(dpr);
            QPainter p(&panel_);
            p.fillRect(QRect(QPoint(), option->rect.size()), back);
            QStyleOptionFrame at = *frame;
            at.rect.moveTopLeft(QPoint());
            QProxyStyle::drawPrimitive(element, &at, &p, widget);
        }
        painter->drawPixmap(option->rect.topLeft(), panel_);
    }

private:
    mutable PanelKey key_;
    mutable QPixmap panel_;
};

} // namespace

void paintOpaqueOnPlainParent(QLineEdit *field)
{
    // A style sheet draws fields its own way, and a style the factory cannot make anew cannot
    // be drawn through: the field then paints as every other one does.
    if (!qApp->styleSheet().isEmpty())
        return;
    QStyle *base = QStyleFactory::create(QApplication::style()->name());
    if (!base)
        return;
    field->setStyle(new OpaqueFieldStyle(base, field));
    // Every pixel of the field comes from the panel and the text drawn on it: nothing beneath
    // needs painting first.
    field->setAttribute(Qt::WA_OpaquePaintEvent);
}
