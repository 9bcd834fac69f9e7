// Draws every picture of the Tarnovex resource collection and writes it as PNG.
//
//   tarnovex-artwork <output folder>                  writes the collection (res/ layout)
//   tarnovex-artwork --contact-sheet <file.png>       writes an overview of all pictures
//
// Both options may be given together. Runs on the offscreen platform.
//
// Look: dark neutral greys, one teal accent (the same teal the storage free-space label uses),
// red only for recording. Hover states are lighter with an accent rim, disabled states are flat
// and greyed out.

#include <QConicalGradient>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

#include <vector>

namespace {

// ---------------------------------------------------------------------------------------------
// Palette

const QColor accent(86, 183, 203);
// Hover counterpart of accent, handed out by lookFor and smallGlyphColor. makeLevelFrame also uses
// it for the fourth segment, between the plain accent segments and the red one on top.
const QColor accentBright(128, 214, 232);
// Disabled counterpart of accent: a greyed teal, so a disabled glyph keeps a trace of its tint
// without standing out.
const QColor accentDim(58, 82, 88);
const QColor recordRed(222, 52, 44);
const QColor recordRedBright(255, 84, 70);
const QColor recordRedDim(96, 60, 58);
const QColor panelText(192, 192, 192); // text colour the control panel style sheets use

// Selects colours through lookFor and smallGlyphColor and the file name part through stateName. A
// new value needs a case in these three and an entry in allStates before its pictures are written.
enum class State { Normal, Hover, Disabled };

// One colour set for a button in one state. lookFor fills it by position and the members share one
// type, so reordering them here without reordering the lists there still compiles and silently
// swaps colours.
struct Look
{
    // Top and bottom ends of the vertical gradient that drawPill puts inside the border.
    QColor fillTop;
    QColor fillBottom;
    QColor border;
    QColor highlight; // one-pixel inner line along the top edge
    // Main symbol colour. The mocks do not use it for their captions; they pick their own text
    // colour.
    QColor glyph;
    // Second symbol colour, for the part of a glyph that should stand out, such as the arrows of
    // the resolution button or the lens of the capture button.
    QColor accent;
    // Used for the record dot and for the cross of the muted speaker.
    QColor red;
};

// The switch has no default, so a compiler that checks enum switches can point out a missing
// state. Normal breaks out to the return at the end, which also gives the function a value on its
// last path.
Look lookFor(State state)
{
    switch (state) {
    case State::Hover:
        return {QColor(78, 78, 78),
                QColor(54, 54, 54),
                QColor(86, 183, 203, 230),
                QColor(255, 255, 255, 46),
                QColor(255, 255, 255),
                accentBright,
                recordRedBright};
    // The gradient runs from 38 to 33 and the highlight has an alpha of 8 out of 255, so the body
    // looks almost flat next to the normal one, which runs from 60 to 42.
    case State::Disabled:
        return {
            QColor(38, 38, 38), QColor(33, 33, 33), QColor(46, 46, 46), QColor(255, 255, 255, 8),
            QColor(92, 92, 92), accentDim,          recordRedDim};
    case State::Normal:
        break;
    }
    return {QColor(60, 60, 60),
            QColor(42, 42, 42),
            QColor(74, 74, 74),
            QColor(255, 255, 255, 26),
            QColor(208, 208, 208),
            accent,
            recordRed};
}

// The returned word becomes part of a file name in buildArtwork and of the lookup path in the
// mock-ups. Changing it renames the written pictures, and code that loads them by the old name no
// longer finds them.
QString stateName(State state)
{
    switch (state) {
    case State::Hover:
        return QStringLiteral("hover");
    case State::Disabled:
        return QStringLiteral("disabled");
    case State::Normal:
        break;
    }
    return QStringLiteral("normal");
}

// The order here is the order in which the state variants enter the list, and so their order from
// left to right on the contact sheet.
const State allStates[] = {State::Normal, State::Hover, State::Disabled};

// ---------------------------------------------------------------------------------------------
// Small drawing helpers

QImage canvas(int width, int height)
{
    // Premultiplied ARGB is the alpha format QPainter handles fastest, and it supports the
    // composition modes used further down.
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory. Without this fill, the areas a picture leaves
    // unpainted, such as the corners outside a rounded body, would show random pixels.
    image.fill(Qt::transparent);
    return image;
}

// Render hints belong to the painter, not to the image, so this is called for a new painter before
// it draws curves or text. Makers that fill whole-pixel rectangles alone, such as makeLevelFrame
// and makePanelBackground, do without it.
void beginPainting(QPainter &p)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
}

// A plain QPen has square caps and bevelled joins. Round caps reach half the pen width past both
// end points, so a line from x 19 to 27 with width 2.2 covers about 17.9 to 28.1.
QPen roundPen(const QColor &color, qreal width)
{
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// The size is in pixels, not points, so the text has the same size in the picture whatever
// resolution the platform reports. If the named family is not installed, Qt substitutes another
// one and the text widths change.
QFont uiFont(qreal pixelSize, int weight = QFont::Normal, qreal letterSpacing = 0)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    // setPixelSize takes a whole number above 0, so a fractional size is rounded to the nearest
    // pixel.
    font.setPixelSize(qRound(pixelSize));
    font.setWeight(QFont::Weight(weight));
    font.setStyleStrategy(QFont::PreferAntialias);
    // Without hinting the letter shapes are not pulled onto the pixel grid, which keeps their
    // proportions at the small sizes used here.
    font.setHintingPreference(QFont::PreferNoHinting);
    if (letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return font;
}

// A rounded button body: vertical gradient, a one-pixel border and a faint top highlight.
void drawPill(QPainter &p, const QRectF &rect, qreal radius, const Look &look)
{
    // The save and restore pair gives the caller back its own pen and brush, so a glyph can be
    // drawn after the body without the body's colours leaking into it.
    p.save();
    QLinearGradient fill(rect.topLeft(), rect.bottomLeft());
    fill.setColorAt(0, look.fillTop);
    fill.setColorAt(1, look.fillBottom);
    p.setPen(QPen(look.border, 1));
    p.setBrush(fill);
    // The half-pixel inset puts the centre of the one-pixel pen on pixel centres. For a body at
    // (2, 5) the left edge runs along x 2.5 and fills column 2 exactly; without the inset,
    // antialiasing would spread it over two columns at half strength.
    p.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.setPen(QPen(look.highlight, 1));
    // Lies in the pixel row just under the border and is shortened by the radius at both ends to
    // keep clear of the rounded corners. For a 36 x 30 body at (2, 5) with radius 7 it runs from
    // (9, 6.5) to (31, 6.5).
    p.drawLine(QPointF(rect.left() + radius, rect.top() + 1.5),
               QPointF(rect.right() - radius, rect.top() + 1.5));
    p.restore();
}

// A circular arrow around centre: an arc of sweepDeg from startDeg (counter-clockwise,
// 0 = 3 o'clock, negative sweeps run clockwise) whose last headSize pixels form the head.
void drawCircularArrow(QPainter &p, const QPointF &centre, qreal radius, qreal startDeg,
                       qreal sweepDeg, qreal penWidth, qreal headSize, const QColor &color)
{
    // Angles grow counter-clockwise while y grows downwards, hence the minus in front of the sine:
    // 90 degrees gives the point above the centre.
    auto pointAt = [&](qreal deg) {
        const qreal rad = qDegreesToRadians(deg);
        return QPointF(centre.x() + radius * qCos(rad), centre.y() - radius * qSin(rad));
    };
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    // The head length is taken off the end of the sweep, so it needs the sign of the sweep.
    // Otherwise a clockwise arrow would have its shaft lengthened instead of shortened.
    const qreal sign = sweepDeg < 0 ? -1 : 1;
    // Arc length divided by radius is the angle in radians. A head of 4 pixels on a radius of 6
    // takes 0.667 radians, about 38.2 degrees. The radius must not be 0.
    const qreal headDeg = qRadiansToDegrees(headSize / radius);
    const qreal baseDeg = startDeg + sweepDeg - sign * headDeg;
    p.save();
    p.setPen(roundPen(color, penWidth));
    p.setBrush(Qt::NoBrush);
    QPainterPath arc;
    // Starts the path on the circle. Without it, arcTo would first draw a straight line from the
    // origin of the picture to the start of the arc.
    arc.arcMoveTo(box, startDeg);
    // The shaft ends a tenth of a head before the head's base. With a head of 4 pixels that is 0.4
    // pixel, which the round cap of a 1.6 pen, reaching 0.8 pixel, bridges; the shaft therefore
    // does not show beside the pointed tip.
    arc.arcTo(box, startDeg, sweepDeg - sign * headDeg * 1.1);
    p.drawPath(arc);
    // the head follows the chord from its base to its tip, both on the circle
    const QPointF base = pointAt(baseDeg);
    const QPointF tip = pointAt(startDeg + sweepDeg);
    const QPointF along = tip - base;
    // Length of the chord from base to tip, used below to turn the perpendicular into a unit
    // vector. It is above 0 as long as headSize is above 0 and the head is shorter than the full
    // circle.
    const qreal length = qSqrt(QPointF::dotProduct(along, along));
    // Turns the chord by 90 degrees and scales it to 0.8 of the head size. The head uses it on
    // both sides of the base, so a head of 4 pixels is 6.4 pixels wide, and it does not matter
    // which way the vector points.
    const QPointF across = QPointF(-along.y(), along.x()) / length * (headSize * 0.8);
    QPainterPath head;
    head.moveTo(tip);
    head.lineTo(base + across);
    head.lineTo(base - across);
    head.closeSubpath();
    // The thin outline with round joins takes the needle points off the triangle and enlarges it
    // by a quarter of a pixel.
    p.setPen(QPen(color, 0.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(color);
    p.drawPath(head);
    p.restore();
}

// ---------------------------------------------------------------------------------------------
// Glyphs shared by several pictures

void drawSpeaker(QPainter &p, const QPointF &origin, const QColor &color)
{
    // origin: left edge, vertical centre; the speaker is about 10 x 14 pixels
    const qreal x = origin.x();
    const qreal y = origin.y();
    QPainterPath body;
    // Traced clockwise from the upper left of the magnet block, then out to the cone. From the
    // origin (6, 20) used by the volume button, the outline reaches x 15 and runs from y 12 to y
    // 28, before the pen adds half a pixel.
    body.moveTo(x, y - 3.5);
    body.lineTo(x + 3.5, y - 3.5);
    body.lineTo(x + 9, y - 8);
    body.lineTo(x + 9, y + 8);
    body.lineTo(x + 3.5, y + 3.5);
    body.lineTo(x, y + 3.5);
    body.closeSubpath();
    p.save();
    p.setPen(QPen(color, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(color);
    p.drawPath(body);
    p.restore();
}

void drawFolderShape(QPainter &p, const QRectF &r, const QColor &back, const QColor &front)
{
    // back sheet with the tab
    QPainterPath backPath;
    // The tab takes 36 % of the width and then slopes down 1.6 pixels. Only the widths and heights
    // scale with the rectangle: the corner size of 1 and the step of 1.6 are fixed and suit
    // pictures of about 14 pixels.
    backPath.moveTo(r.left(), r.top() + 1);
    backPath.quadTo(r.left(), r.top(), r.left() + 1, r.top());
    backPath.lineTo(r.left() + r.width() * 0.36, r.top());
    backPath.lineTo(r.left() + r.width() * 0.36 + 1.6, r.top() + 1.6);
    backPath.lineTo(r.right() - 1, r.top() + 1.6);
    backPath.quadTo(r.right(), r.top() + 1.6, r.right(), r.top() + 2.6);
    backPath.lineTo(r.right(), r.bottom() - 1);
    backPath.quadTo(r.right(), r.bottom(), r.right() - 1, r.bottom());
    backPath.lineTo(r.left() + 1, r.bottom());
    backPath.quadTo(r.left(), r.bottom(), r.left(), r.bottom() - 1);
    backPath.closeSubpath();
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(back);
    p.drawPath(backPath);
    // front flap
    const QRectF flap(r.left(), r.top() + r.height() * 0.34, r.width(), r.height() * 0.66);
    // The flap starts at 34 % of the height and covers the lower part of the back sheet, so just
    // the tab and a strip below it keep the back colour. It must be painted after the back sheet.
    p.setBrush(front);
    p.drawRoundedRect(flap, 1, 1);
    p.restore();
}

// ---------------------------------------------------------------------------------------------
// Artwork list

struct Artwork
{
    // Also the key that find compares and the text that the contact sheet matches against its
    // section prefixes, so it uses forward slashes and the exact case of the file name.
    QString path; // relative to the res folder
    QImage image;
};

using ArtworkList = std::vector<Artwork>;

// Appends without looking for an equal path. With two entries of one path, find would return the
// first while writeArtwork would leave the second on disk, so the paths must stay distinct.
void add(ArtworkList &list, const QString &path, const QImage &image)
{
    list.push_back({path, image});
}

// ---------------------------------------------------------------------------------------------
// Top level: splash, application icon, movie thumbnail background

void drawLensMark(QPainter &p, const QPointF &c, qreal r, bool withRecordDot)
{
    // Every measure is a fraction of r, so the splash screen (r 62) and the icon (r 44) get the
    // same mark. The layers go from the outside inwards, and a later one covers the middle of the
    // one before.
    p.save();
    // outer bezel
    QRadialGradient bezel(c, r);
    // The accent ring drawn next covers 0.655 r to 0.785 r, so shading that starts at 0.78 r falls
    // on the part of the bezel that stays visible. Inside the first stop the gradient keeps its
    // first colour.
    bezel.setColorAt(0.78, QColor(30, 32, 34));
    bezel.setColorAt(0.9, QColor(58, 62, 66));
    bezel.setColorAt(1.0, QColor(24, 25, 27));
    p.setPen(Qt::NoPen);
    p.setBrush(bezel);
    p.drawEllipse(c, r, r);
    // accent ring
    p.setPen(QPen(accent, r * 0.13));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, r * 0.72, r * 0.72);
    // glass
    QRadialGradient glass(c + QPointF(-r * 0.18, -r * 0.22), r * 0.7);
    // The gradient is centred up and to the left, in line with the reflections below. The glass
    // ends at 0.62 r and the ring begins at 0.655 r, so a thin dark line of bezel remains between
    // them.
    glass.setColorAt(0, QColor(46, 88, 102));
    glass.setColorAt(0.55, QColor(14, 30, 38));
    glass.setColorAt(1, QColor(6, 10, 12));
    p.setPen(Qt::NoPen);
    p.setBrush(glass);
    p.drawEllipse(c, r * 0.62, r * 0.62);
    // iris ring and pupil
    p.setPen(QPen(QColor(86, 183, 203, 110), r * 0.035));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, r * 0.38, r * 0.38);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(4, 6, 8));
    p.drawEllipse(c, r * 0.22, r * 0.22);
    // reflections
    p.setBrush(QColor(255, 255, 255, 150));
    p.drawEllipse(c + QPointF(-r * 0.26, -r * 0.28), r * 0.11, r * 0.08);
    p.setBrush(QColor(255, 255, 255, 60));
    p.drawEllipse(c + QPointF(r * 0.2, r * 0.24), r * 0.05, r * 0.05);
    if (withRecordDot) {
        // The dot sits on the diagonal, about 1.05 r from the centre, so it straddles the rim. The
        // dark disc of 0.24 r goes first and separates the red one of 0.16 r from the bezel.
        const QPointF dot = c + QPointF(r * 0.74, -r * 0.74);
        p.setBrush(QColor(10, 10, 10));
        p.drawEllipse(dot, r * 0.24, r * 0.24);
        QRadialGradient red(dot + QPointF(-r * 0.05, -r * 0.05), r * 0.2);
        red.setColorAt(0, recordRedBright);
        red.setColorAt(1, recordRed);
        p.setBrush(red);
        p.drawEllipse(dot, r * 0.16, r * 0.16);
    }
    p.restore();
}

QImage makeBrand()
{
    // The positions below are written for exactly 650 x 450 pixels; another size means moving the
    // texts, the grid limits and the corner marks as well.
    QImage image = canvas(650, 450);
    QPainter p(&image);
    beginPainting(p);

    // The farthest corners lie about 416 pixels from the centre of the gradient, inside its radius
    // of 460, so the picture darkens towards its edges without reaching the last colour.
    QRadialGradient backdrop(QPointF(325, 190), 460);
    backdrop.setColorAt(0, QColor(36, 40, 43));
    backdrop.setColorAt(0.6, QColor(20, 22, 24));
    backdrop.setColorAt(1, QColor(10, 11, 12));
    p.fillRect(image.rect(), backdrop);

    // fine grid, like a focusing screen
    p.setPen(QPen(QColor(255, 255, 255, 7), 1));
    // Starts at half a cell, which gives 13 lines at x 25, 75 up to 625 with equal margins left
    // and right. The added 0.5 puts the one-pixel line on a single column.
    for (int x = 25; x < 650; x += 50)
        p.drawLine(QPointF(x + 0.5, 0), QPointF(x + 0.5, 450));
    for (int y = 25; y < 450; y += 50)
        p.drawLine(QPointF(0, y + 0.5), QPointF(650, y + 0.5));

    // viewfinder corner marks
    p.setPen(QPen(QColor(255, 255, 255, 60), 2, Qt::SolidLine, Qt::SquareCap));
    // Inset of the marks from the edges; len is the length of each arm. The square cap of the
    // 2-pixel pen adds one pixel at both ends, which closes the corner where two arms meet.
    const int m = 26;
    const int len = 22;
    p.drawLine(m, m, m + len, m);
    p.drawLine(m, m, m, m + len);
    p.drawLine(650 - m, m, 650 - m - len, m);
    p.drawLine(650 - m, m, 650 - m, m + len);
    p.drawLine(m, 450 - m, m + len, 450 - m);
    p.drawLine(m, 450 - m, m, 450 - m - len);
    p.drawLine(650 - m, 450 - m, 650 - m - len, 450 - m);
    p.drawLine(650 - m, 450 - m, 650 - m, 450 - m - len);

    // With radius 62 around y 150 the mark ends at y 212, above the text box that begins at 226.
    drawLensMark(p, QPointF(325, 150), 62, true);

    // product name
    p.setPen(QColor(240, 242, 244));
    p.setFont(uiFont(60, QFont::Bold, 3));
    p.drawText(QRectF(0, 226, 650, 80), Qt::AlignHCenter | Qt::AlignVCenter,
               QStringLiteral("Tarnovex"));

    // accent rule
    QLinearGradient rule(QPointF(205, 0), QPointF(445, 0));
    // The gradient covers the same 240 pixels as the rectangle it fills, from x 205 to 445, so the
    // line is centred in 650 and fades out completely at both ends.
    rule.setColorAt(0, QColor(86, 183, 203, 0));
    rule.setColorAt(0.5, accent);
    rule.setColorAt(1, QColor(86, 183, 203, 0));
    p.fillRect(QRectF(205, 314, 240, 2), rule);

    p.setPen(accent);
    p.setFont(uiFont(15, QFont::Normal, 4));
    p.drawText(QRectF(0, 324, 650, 30), Qt::AlignHCenter | Qt::AlignVCenter,
               QStringLiteral("SURGICAL CAPTURE STATION"));

    p.setPen(QColor(120, 124, 128));
    p.setFont(uiFont(11, QFont::Normal, 3));
    p.drawText(QRectF(0, 392, 650, 20), Qt::AlignHCenter | Qt::AlignVCenter,
               QStringLiteral("BRENHOLT"));
    return image;
}

QImage makeAppIcon()
{
    // The tile leaves a transparent margin of 4 pixels minus half the pen width around the icon.
    QImage image = canvas(128, 128);
    QPainter p(&image);
    beginPainting(p);
    const QRectF tile(4, 4, 120, 120);
    QLinearGradient fill(tile.topLeft(), tile.bottomLeft());
    fill.setColorAt(0, QColor(58, 62, 66));
    fill.setColorAt(1, QColor(22, 24, 26));
    p.setPen(QPen(QColor(10, 10, 10), 1.5));
    p.setBrush(fill);
    p.drawRoundedRect(tile, 26, 26);
    p.setPen(QPen(QColor(255, 255, 255, 40), 1));
    p.setBrush(Qt::NoBrush);
    // A second outline 1.5 pixels further in, with a radius one smaller so its corners follow
    // those of the tile. It has no brush, so the gradient stays visible.
    p.drawRoundedRect(tile.adjusted(1.5, 1.5, -1.5, -1.5), 25, 25);
    drawLensMark(p, QPointF(64, 66), 44, true);
    return image;
}

QImage makeMovieBackground()
{
    QImage image = canvas(512, 512);
    QPainter p(&image);
    beginPainting(p);
    QLinearGradient fill(0, 0, 0, 512);
    fill.setColorAt(0, QColor(44, 46, 48));
    fill.setColorAt(1, QColor(24, 25, 26));
    p.fillRect(image.rect(), fill);

    // film strips on both sides
    const qreal stripWidth = 72;
    // Draws the strips at x 0 and 440. The cast is needed because the values of a braced list in a
    // range loop must have one type, and 512 - stripWidth is a qreal.
    for (qreal x : {qreal(0), 512 - stripWidth}) {
        p.fillRect(QRectF(x, 0, stripWidth, 512), QColor(12, 12, 13));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(70, 72, 74));
        // Eight holes 64 pixels apart fill the 512 pixels. A hole starts 14 pixels into its step
        // and is 36 high, which leaves 14 at the top and bottom edges and 28 between neighbours.
        for (int i = 0; i < 8; ++i) {
            const QRectF hole(x + 20, 14 + i * 64, stripWidth - 40, 36);
            p.drawRoundedRect(hole, 6, 6);
        }
    }
    // frame edges between the strips
    p.setPen(QPen(QColor(0, 0, 0, 160), 3));
    // A pen of width 3 centred 1.5 pixels beyond the strip covers x 72 to 75, so the edge darkens
    // the picture area and not the strip; the right side mirrors this.
    p.drawLine(QPointF(stripWidth + 1.5, 0), QPointF(stripWidth + 1.5, 512));
    p.drawLine(QPointF(512 - stripWidth - 1.5, 0), QPointF(512 - stripWidth - 1.5, 512));

    // play disc
    const QPointF c(256, 256);
    p.setPen(QPen(accent, 14));
    p.setBrush(QColor(16, 18, 20, 220));
    p.drawEllipse(c, 112, 112);
    QPainterPath triangle;
    // The triangle reaches further to the right of the centre (64) than to the left (34). That
    // puts its centre of gravity at x 254.7, close to the middle of the disc, where a triangle
    // centred by its width would look shifted.
    triangle.moveTo(c.x() - 34, c.y() - 58);
    triangle.lineTo(c.x() + 64, c.y());
    triangle.lineTo(c.x() - 34, c.y() + 58);
    triangle.closeSubpath();
    p.setPen(QPen(QColor(240, 242, 244), 12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(240, 242, 244));
    p.drawPath(triangle);
    return image;
}

// ---------------------------------------------------------------------------------------------
// Waiting screen

QImage makeNoSignal()
{
    // The slash gap and the lens ring are painted in solid black rather than cut out, so they
    // blend in on a black background and would show as black shapes on another one.
    QImage image = canvas(340, 79);
    QPainter p(&image);
    beginPainting(p);

    // camera with a slash
    const QColor grey(150, 150, 150);
    const QRectF body(8, 24, 44, 32);
    p.setPen(Qt::NoPen);
    p.setBrush(grey);
    p.drawRoundedRect(body, 6, 6);
    QPainterPath nose;
    nose.moveTo(54, 34);
    nose.lineTo(68, 26);
    nose.lineTo(68, 54);
    nose.lineTo(54, 46);
    nose.closeSubpath();
    p.drawPath(nose);
    // A black ring between the grey body and the grey dot: radius 9 first, then radius 5 on top,
    // both around the middle of the body at (30, 40).
    p.setBrush(QColor(0, 0, 0));
    p.drawEllipse(QPointF(30, 40), 9, 9);
    p.setBrush(grey);
    p.drawEllipse(QPointF(30, 40), 5, 5);
    // the slash with a black gap around it so it reads on the grey
    p.setPen(QPen(Qt::black, 9, Qt::SolidLine, Qt::RoundCap));
    // The same line is drawn twice, so the order matters: the black one of width 9 first, then the
    // red one of 4.5, which leaves 2.25 pixels of black on either side.
    p.drawLine(QPointF(10, 14), QPointF(66, 66));
    p.setPen(QPen(recordRed, 4.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(10, 14), QPointF(66, 66));

    // the words
    p.setPen(QColor(200, 200, 200));
    p.setFont(uiFont(34, QFont::Bold, 3));
    p.drawText(QRectF(86, 6, 254, 48), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("NO SIGNAL"));

    // dimmed colour bars, the way a monitor shows a missing input
    const QColor bars[]
        = {QColor(192, 192, 192), QColor(192, 192, 0), QColor(0, 192, 192), QColor(0, 192, 0),
           QColor(192, 0, 192),   QColor(192, 0, 0),   QColor(0, 0, 192)};
    // The bars run from x 88 to 336. A seventh of 248 is about 35.4 pixels, so their borders fall
    // between pixels and antialiasing mixes the two neighbouring colours there.
    const qreal barsLeft = 88;
    const qreal barsWidth = 248;
    const qreal barWidth = barsWidth / 7;
    for (int i = 0; i < 7; ++i) {
        QColor c = bars[i];
        c.setAlpha(150);
        p.fillRect(QRectF(barsLeft + i * barWidth, 58, barWidth, 9), c);
    }
    return image;
}

// ---------------------------------------------------------------------------------------------
// Frame series

// Recording in progress: a red comet that circles once in 24 frames around a faint track.
// The centre stays clear, so the stop square of the record button shows through.
QImage makeRecordingFrame(int index, int count)
{
    // The painter is scaled by the same factor, so the coordinates below are those of the final 32
    // x 32 picture.
    const int scale = 4; // drawn large and scaled down for a smooth arc
    QImage big = canvas(32 * scale, 32 * scale);
    {
        // The inner block ends this painter before the big image is read for scaling.
        QPainter p(&big);
        beginPainting(p);
        p.scale(scale, scale);
        const QPointF c(16, 16);
        const qreal r = 13;
        p.setPen(QPen(QColor(222, 52, 44, 70), 2.4));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, r, r);

        // With 24 frames the head moves 15 degrees per frame: index 0 is at 90 degrees, index 6 at
        // 0, which is 3 o'clock. Index 24 would repeat index 0, so a run from 0 to count - 1 loops
        // without a doubled frame.
        const qreal head = 90 - index * 360.0 / count; // clockwise, starting at 12 o'clock
        const int segments = 36;
        const qreal tail = 150; // degrees
        for (int s = 0; s < segments; ++s) {
            // Runs from 0 at the end of the tail to 35/36 next to the head.
            const qreal t = qreal(s) / segments;
            QColor col = recordRed;
            // The square makes the tail fade quickly: alpha is 0.08 at its end, 0.31 halfway and
            // about 0.95 at the last segment. The sum stays below 1, the upper limit for
            // setAlphaF.
            col.setAlphaF(0.08 + 0.92 * t * t);
            // Flat caps, because round ones would overlap the neighbouring segment and, being
            // translucent, show as darker beads along the tail.
            p.setPen(QPen(col, 3.0, Qt::SolidLine, Qt::FlatCap));
            // The head moves clockwise, so the tail lies at larger angles. Segment 0 starts 150
            // degrees behind the head; the last one starts about 4.2 degrees behind it and ends
            // there.
            const qreal from = head + tail * (1 - t);
            const qreal step = tail / segments;
            QPainterPath seg;
            const QRectF box(c.x() - r, c.y() - r, 2 * r, 2 * r);
            seg.arcMoveTo(box, from);
            // Each segment is 4.17 degrees long, and 0.6 more makes it overlap the next one.
            // Without that, antialiasing would leave hairlines between them.
            seg.arcTo(box, from, -step - 0.6);
            p.drawPath(seg);
        }
        const qreal rad = qDegreesToRadians(head);
        const QPointF tip(c.x() + r * qCos(rad), c.y() - r * qSin(rad));
        p.setPen(Qt::NoPen);
        p.setBrush(recordRedBright);
        // Radius 2.4 against half a stroke width of 1.5, so the bright head is thicker than its
        // tail and hides the flat end of the last segment.
        p.drawEllipse(tip, 2.4, 2.4);
    }
    // Smooth scaling averages blocks of the large drawing, which gives finer edge steps than
    // drawing at 32 pixels.
    return big.scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Microphone level: five segments, frame n lights n - 1 of them from the bottom.
QImage makeLevelFrame(int frame)
{
    QImage image = canvas(5, 21);
    QPainter p(&image);
    // Frame 1 gives 0, an empty meter, and frame 6 gives 5, a full one.
    const int lit = frame - 1;
    for (int s = 0; s < 5; ++s) {
        // Counts upwards from the bottom. Segment 0 gets top 17 and fills rows 17 to 19; segment 4
        // gets top 1 and fills rows 1 to 3. Rows 0 and 20 stay transparent.
        const int top = 21 - 1 - (s + 1) * 4 + 1; // 3-pixel segments, 1-pixel gaps, 1-pixel margin
        const QRect seg(0, top, 5, 3);
        QColor color;
        // The lower three segments are accent, the fourth is brighter and the fifth is red, so the
        // colour warns as the level nears the top.
        if (s < lit)
            color = s == 4 ? recordRedBright : (s == 3 ? accentBright : accent);
        else
            color = QColor(18, 18, 18);
        p.fillRect(seg, color);
        if (s < lit) // lighter top row gives the segment some body
            p.fillRect(QRect(0, top, 5, 1), color.lighter(125));
    }
    return image;
}

// ---------------------------------------------------------------------------------------------
// Control panel

QImage makePanelBackground()
{
    // The picture changes from top to bottom but not from left to right, so it can be repeated
    // sideways without a visible seam, as controlPanelMock does.
    QImage image = canvas(40, 70);
    QPainter p(&image);
    QLinearGradient fill(0, 0, 0, 70);
    fill.setColorAt(0, QColor(40, 40, 40));
    fill.setColorAt(0.5, QColor(26, 26, 26));
    fill.setColorAt(1, QColor(14, 14, 14));
    p.fillRect(image.rect(), fill);
    // A dark row followed by a light one reads as a groove between the panel and what lies above
    // it.
    p.fillRect(QRect(0, 0, 40, 1), QColor(8, 8, 8));
    p.fillRect(QRect(0, 1, 40, 1), QColor(64, 64, 64));
    return image;
}

QImage makeVolumeFrame()
{
    // The left 80 pixels hold the slider; the mute button, 40 pixels wide, goes on the right part.
    // controlPanelMock places them with the same numbers.
    QImage image = canvas(120, 40);
    QPainter p(&image);
    beginPainting(p);
    // a recessed well that holds the slider and the mute button
    const QRectF well(3, 3, 116, 34);
    QLinearGradient fill(well.topLeft(), well.bottomLeft());
    fill.setColorAt(0, QColor(16, 16, 16));
    fill.setColorAt(1, QColor(27, 27, 27));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(well, 8, 8);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0, 0, 0, 200), 1));
    p.drawRoundedRect(well.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.setPen(QPen(QColor(255, 255, 255, 22), 1));
    // A faint light line in the row just below the well. Light under a dark area makes it look
    // sunk into the panel.
    p.drawLine(QPointF(well.left() + 8, well.bottom() + 0.5),
               QPointF(well.right() - 8, well.bottom() + 0.5));
    return image;
}

QImage makeVolumeButton(State state, bool muted)
{
    // Both variants share the body and the speaker, so switching between them changes just the
    // part to the right of the speaker.
    const Look look = lookFor(state);
    QImage image = canvas(40, 40);
    QPainter p(&image);
    beginPainting(p);
    drawPill(p, QRectF(2, 5, 36, 30), 7, look);
    drawSpeaker(p, QPointF(6, 20), look.glyph);
    if (muted) {
        // The cross spans x 19 to 27, clear of the speaker, which ends near x 15.5.
        p.setPen(roundPen(look.red, 2.2));
        p.drawLine(QPointF(19, 16), QPointF(27, 24));
        p.drawLine(QPointF(27, 16), QPointF(19, 24));
    } else {
        // sound waves; the level meter sits to their right (x 25..29)
        p.setPen(roundPen(look.glyph, 1.6));
        p.setBrush(Qt::NoBrush);
        // Angles of drawArc are in sixteenths of a degree, hence the factor 16. Both arcs run from
        // -50 to 50 degrees around 3 o'clock, and the outer one ends near x 23.3, which leaves the
        // level meter its space.
        p.drawArc(QRectF(11, 16, 8, 8), -50 * 16, 100 * 16);
        p.drawArc(QRectF(8.5, 12, 14, 16), -50 * 16, 100 * 16);
    }
    return image;
}

// The menu buttons draw their text from the left, just after a short padding, so their glyph
// sits at the right end of the button, with a small corner mark that says "opens a menu".
void drawMenuMark(QPainter &p, const QPointF &corner, const QColor &color)
{
    // A triangle with its right angle at the given corner, reaching 3.5 pixels up and 3.5 to the
    // left, so callers pass the lower right corner of the mark.
    QPainterPath mark;
    mark.moveTo(corner);
    mark.lineTo(corner + QPointF(0, -3.5));
    mark.lineTo(corner + QPointF(-3.5, 0));
    mark.closeSubpath();
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(mark);
    p.restore();
}

QImage makeResolutionButton(State state)
{
    // The caption is not part of the picture. The glyph keeps to x 90 and beyond, so the text
    // drawn from the left has the rest of the button.
    const Look look = lookFor(state);
    QImage image = canvas(111, 40);
    QPainter p(&image);
    beginPainting(p);
    drawPill(p, QRectF(2, 5, 108, 30), 7, look);
    // a screen with arrows to its corners: picture size
    const QRectF screen(90.5, 14.5, 14, 11);
    p.setPen(QPen(look.glyph, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(screen, 1.5, 1.5);
    p.setPen(roundPen(look.accent, 1.4));
    // The two ends of the diagonal inside the screen. The short lines from each end point back
    // along the sides, forming an arrow head at both corners.
    const QPointF a(94, 22);
    const QPointF b(101, 18);
    p.drawLine(a, b);
    p.drawLine(a, a + QPointF(2.6, 0));
    p.drawLine(a, a + QPointF(0, -2.6));
    p.drawLine(b, b + QPointF(-2.6, 0));
    p.drawLine(b, b + QPointF(0, 2.6));
    drawMenuMark(p, QPointF(106, 29.5), look.glyph);
    return image;
}

QImage makeRotationButton(State state)
{
    const Look look = lookFor(state);
    QImage image = canvas(107, 40);
    QPainter p(&image);
    beginPainting(p);
    drawPill(p, QRectF(2, 5, 104, 30), 7, look);
    const QPointF c(94, 20);
    // Starts at 110 degrees and sweeps 280 counter-clockwise, so the tip ends up at 390, which is
    // 30 degrees. The open 80 degrees lie at the top between tip and start.
    drawCircularArrow(p, c, 6, 110, 280, 1.6, 4.0, look.glyph);
    p.setPen(Qt::NoPen);
    p.setBrush(look.accent);
    p.drawEllipse(c, 1.7, 1.7);
    drawMenuMark(p, QPointF(102, 29.5), look.glyph);
    return image;
}

QImage makeLiveButton(State state)
{
    const Look look = lookFor(state);
    QImage image = canvas(69, 40);
    QPainter p(&image);
    beginPainting(p);
    drawPill(p, QRectF(2, 5, 66, 30), 7, look);
    // "((o))": a source sending, the live picture
    const QPointF c(17, 20);
    p.setPen(Qt::NoPen);
    p.setBrush(look.accent);
    p.drawEllipse(c, 2.8, 2.8);
    p.setBrush(Qt::NoBrush);
    p.setPen(roundPen(look.glyph, 1.6));
    // The outer arcs end at x 27.3 including the pen. The mock-up starts its caption box at x 31,
    // so a wider radius here would run into the text.
    for (qreal r : {6.0, 9.5}) {
        const QRectF box(c.x() - r, c.y() - r, 2 * r, 2 * r);
        // 80 degrees centred on 3 o'clock; the next line mirrors it around 9 o'clock, from 140 to
        // 220 degrees. The values are sixteenths of a degree.
        p.drawArc(box, -40 * 16, 80 * 16);
        p.drawArc(box, 140 * 16, 80 * 16);
    }
    return image;
}

QImage makeImageCaptureButton(State state)
{
    const Look look = lookFor(state);
    // The camera is drawn on an image of its own because its openings are made by erasing. Done
    // directly on the button, the same step would also punch holes through the body behind it.
    QImage glyph = canvas(80, 50);
    {
        QPainter p(&glyph);
        beginPainting(p);
        p.setPen(Qt::NoPen);
        p.setBrush(look.glyph);
        p.drawRoundedRect(QRectF(25, 17, 30, 20), 4, 4);
        QPainterPath hump;
        hump.moveTo(32, 17.5);
        hump.lineTo(34.5, 13);
        hump.lineTo(45.5, 13);
        hump.lineTo(48, 17.5);
        hump.closeSubpath();
        p.drawPath(hump);
        // lens and flash window cut out of the body
        p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        // This mode removes what is already there in proportion to the alpha of the source. The
        // colour does not matter, but it must be opaque to erase completely.
        p.setBrush(Qt::black);
        p.drawEllipse(QPointF(40, 27), 7.2, 7.2);
        p.drawRoundedRect(QRectF(28, 19.5, 4, 2.5), 0.8, 0.8);
        // Back to normal painting, or the lens below would be erased as well. The accent disc of
        // radius 4.6 in the opening of 7.2 leaves a ring of 2.6 pixels through which the button
        // body shows.
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setBrush(look.accent);
        p.drawEllipse(QPointF(40, 27), 4.6, 4.6);
        // A fixed white glint would stay bright on a greyed-out camera, so its alpha drops from
        // 150 to 40 in the disabled state.
        p.setBrush(QColor(255, 255, 255, state == State::Disabled ? 40 : 150));
        p.drawEllipse(QPointF(38.4, 25.4), 1.3, 1.3);
    }
    QImage image = canvas(80, 50);
    QPainter p(&image);
    beginPainting(p);
    drawPill(p, QRectF(2, 4, 76, 42), 9, look);
    // Laid over the finished body. The glyph canvas has the same size, so both use the same
    // coordinates.
    p.drawImage(0, 0, glyph);
    return image;
}

void drawRecLabel(QPainter &p, const QColor &color)
{
    // Shared by the record and the stop picture, so the word does not jump when recording starts.
    // It changes the painter's pen and font without restoring them; both callers use it as their
    // last step.
    p.setPen(color);
    p.setFont(uiFont(10, QFont::Bold, 0.5));
    p.drawText(QRectF(52, 15, 24, 20), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("REC"));
}

// Record: a red dot at (35, 25), where the recording animation circles once recording runs.
QImage makeVideoCaptureButton(State state)
{
    const Look look = lookFor(state);
    QImage image = canvas(80, 50);
    QPainter p(&image);
    beginPainting(p);
    drawPill(p, QRectF(2, 4, 76, 42), 9, look);
    const QPointF c(35, 25);
    p.setPen(Qt::NoPen);
    // A translucent dark disc of radius 11.5 under the dot of 9.5 leaves a rim of 2 pixels, as if
    // the dot sat in a recess.
    p.setBrush(QColor(0, 0, 0, 90));
    p.drawEllipse(c, 11.5, 11.5);
    QRadialGradient dot(c + QPointF(-3, -3), 11);
    // The highlight in the upper left is 25 % brighter than the dot, but just 5 % when disabled,
    // which keeps that state flat.
    dot.setColorAt(0, look.red.lighter(state == State::Disabled ? 105 : 125));
    dot.setColorAt(1, look.red);
    p.setBrush(dot);
    p.drawEllipse(c, 9.5, 9.5);
    drawRecLabel(p, look.glyph);
    return image;
}

// Recording: a stop square inside a dark red body; the animation circles around the square.
QImage makeVideoCapturingButton(State state)
{
    // A changeable copy: the three body colours are replaced by reds below, while the highlight
    // along the top edge stays the one lookFor chose for the state.
    Look look = lookFor(state);
    if (state == State::Hover) {
        look.fillTop = QColor(104, 40, 38);
        look.fillBottom = QColor(70, 26, 25);
        look.border = QColor(255, 110, 96, 220);
    } else {
        look.fillTop = QColor(76, 30, 29);
        look.fillBottom = QColor(50, 20, 19);
        look.border = QColor(128, 46, 42);
    }
    QImage image = canvas(80, 50);
    QPainter p(&image);
    beginPainting(p);
    drawPill(p, QRectF(2, 4, 76, 42), 9, look);
    const QPointF c(35, 25);
    p.setPen(Qt::NoPen);
    p.setBrush(state == State::Hover ? QColor(255, 255, 255) : QColor(236, 236, 236));
    // The corners of the square are about 7.8 pixels from the centre, and the animation ring
    // begins at 11.5, so the two do not touch.
    p.drawRoundedRect(QRectF(c.x() - 5.5, c.y() - 5.5, 11, 11), 2, 2);
    drawRecLabel(p, state == State::Hover ? QColor(255, 140, 128) : QColor(255, 96, 84));
    return image;
}

// ---------------------------------------------------------------------------------------------
// Video quality dialog: pairs of 14 x 14 icons for the two ends of each slider

enum class End { Low, High };

// The one place that sets the icon size. The coordinates in the icon makers are fixed numbers for
// 14 pixels and would not follow a change here.
QImage icon14()
{
    return canvas(14, 14);
}

QImage makeBrightnessIcon(End end)
{
    QImage image = icon14();
    QPainter p(&image);
    beginPainting(p);
    const QPointF c(7, 7);
    const bool high = end == End::High;
    const QColor col = high ? QColor(255, 255, 255) : QColor(150, 150, 150);
    p.setPen(Qt::NoPen);
    p.setBrush(col);
    p.drawEllipse(c, high ? 2.9 : 2.2, high ? 2.9 : 2.2);
    p.setPen(roundPen(col, high ? 1.3 : 1.1));
    for (int i = 0; i < 8; ++i) {
        // Eight rays, one per 45 degrees. At the high end they run from radius 4.5 to 6.3, and the
        // round cap adds 0.65, which at 6.95 just stays inside the half width of 7.
        const qreal a = qDegreesToRadians(i * 45.0);
        const qreal r0 = high ? 4.5 : 3.9;
        const qreal r1 = high ? 6.3 : 5.0;
        p.drawLine(c + QPointF(r0 * qCos(a), r0 * qSin(a)),
                   c + QPointF(r1 * qCos(a), r1 * qSin(a)));
    }
    return image;
}

QImage makeContrastIcon(End end)
{
    QImage image = icon14();
    QPainter p(&image);
    beginPainting(p);
    const QRectF disc(1.5, 1.5, 11, 11);
    const bool high = end == End::High;
    p.setPen(Qt::NoPen);
    p.setBrush(high ? QColor(255, 255, 255) : QColor(150, 150, 150));
    // Pie angles are in sixteenths of a degree. Starting at 90 and turning 180 counter-clockwise
    // fills the left half; the second pie, starting at -90, fills the right half.
    p.drawPie(disc, 90 * 16, 180 * 16);
    p.setBrush(high ? QColor(0, 0, 0) : QColor(104, 104, 104));
    p.drawPie(disc, -90 * 16, 180 * 16);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(high ? QColor(255, 255, 255) : QColor(150, 150, 150), 1));
    // Drawn last with no brush, so it covers the uneven outer edge of both halves.
    p.drawEllipse(disc);
    return image;
}

QImage makeHueIcon(End end)
{
    QImage image = icon14();
    QPainter p(&image);
    beginPainting(p);
    // a rainbow ring around the hue the end shifts towards: red at the low end, green at the
    // high end (the slider turns the hue by up to 120 degrees)
    QConicalGradient wheel(QPointF(7, 7), 90);
    const QColor hues[]
        = {QColor(235, 64, 52), QColor(200, 64, 220), QColor(70, 90, 235), QColor(52, 190, 220),
           QColor(64, 200, 80), QColor(235, 200, 52), QColor(235, 64, 52)};
    // Seven stops at sixths of the turn. The first and last colours are equal, so the ring closes
    // at 12 o'clock without a visible jump.
    for (int i = 0; i < 7; ++i)
        wheel.setColorAt(i / 6.0, hues[i]);
    p.setPen(Qt::NoPen);
    p.setBrush(wheel);
    p.drawEllipse(QRectF(0.5, 0.5, 13, 13));
    p.setBrush(QColor(40, 40, 40));
    // The dark disc of radius 4.4 under the hue disc of 3.3 keeps the hue apart from the ring,
    // where a similar colour would otherwise merge with it.
    p.drawEllipse(QPointF(7, 7), 4.4, 4.4);
    p.setBrush(end == End::Low ? QColor(240, 70, 56) : QColor(70, 214, 86));
    p.drawEllipse(QPointF(7, 7), 3.3, 3.3);
    return image;
}

QPainterPath dropPath(const QRectF &r)
{
    QPainterPath drop;
    const qreal cx = r.center().x();
    drop.moveTo(cx, r.top());
    drop.cubicTo(cx + r.width() * 0.18, r.top() + r.height() * 0.28, r.right(),
                 r.top() + r.height() * 0.45, r.right(), r.top() + r.height() * 0.66);
    // The lower part is half a circle as wide as the rectangle, so the rectangle must be at least
    // as high as it is wide. For the 8 x 12 drop the circle has its centre at y 9, and the curve
    // arrives at y 8.92; arcTo joins the small difference with a line. The sweep of -180 goes from
    // the right through the bottom to the left.
    drop.arcTo(QRectF(r.left(), r.bottom() - r.width(), r.width(), r.width()), 0, -180);
    drop.cubicTo(r.left(), r.top() + r.height() * 0.45, cx - r.width() * 0.18,
                 r.top() + r.height() * 0.28, cx, r.top());
    drop.closeSubpath();
    return drop;
}

QImage makeSaturationIcon(End end)
{
    QImage image = icon14();
    QPainter p(&image);
    beginPainting(p);
    // Leaves 3 pixels left and right and 1 above and below in the 14-pixel icon.
    const QRectF r(3, 1, 8, 12);
    QLinearGradient fill(r.topLeft(), r.bottomRight());
    if (end == End::High) {
        fill.setColorAt(0, QColor(255, 92, 120));
        fill.setColorAt(1, QColor(255, 150, 40));
    } else {
        fill.setColorAt(0, QColor(150, 150, 150));
        fill.setColorAt(1, QColor(112, 112, 112));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(dropPath(r));
    p.setBrush(QColor(255, 255, 255, end == End::High ? 150 : 80));
    p.drawEllipse(QPointF(5.6, 9.2), 0.9, 1.3);
    return image;
}

QImage makeWhiteBalanceIcon(End end)
{
    QImage image = icon14();
    QPainter p(&image);
    beginPainting(p);
    // a lamp: warm light at the low end, cool light at the high end
    const QColor light = end == End::Low ? QColor(255, 176, 72) : QColor(132, 190, 255);
    QRadialGradient glow(QPointF(6.3, 4.8), 5);
    glow.setColorAt(0, light.lighter(130));
    glow.setColorAt(1, light);
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(QPointF(7, 5.5), 4.6, 4.6);
    // The two parts of the socket come after the bulb and overlap its lower edge: the bulb reaches
    // y 10.1 and the socket starts at 9.6.
    p.setBrush(QColor(176, 176, 176));
    p.drawRoundedRect(QRectF(4.8, 9.6, 4.4, 2.0), 0.5, 0.5);
    p.setBrush(QColor(140, 140, 140));
    p.drawRoundedRect(QRectF(5.4, 11.8, 3.2, 1.6), 0.6, 0.6);
    return image;
}

QImage makeGammaIcon(End end)
{
    QImage image = icon14();
    QPainter p(&image);
    beginPainting(p);
    p.setPen(QPen(QColor(130, 130, 130), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(1.5, 1.5, 11, 11));
    // The two exponents are reciprocals, so the two curves mirror each other about the diagonal.
    const qreal g = end == End::High ? 0.4 : 2.5;
    QPainterPath curve;
    for (int i = 0; i <= 20; ++i) {
        const qreal t = i / 20.0;
        // Plots t to the power g in a 9 x 9 field, upside down because y grows downwards. Both
        // curves run from (2.5, 11.5) to (11.5, 2.5). In the middle, at t 0.5, the exponent 0.4
        // gives y 4.68 and 2.5 gives y 9.91.
        const QPointF pt(2.5 + t * 9, 11.5 - qPow(t, g) * 9);
        if (i == 0)
            curve.moveTo(pt);
        else
            curve.lineTo(pt);
    }
    p.setPen(roundPen(QColor(240, 240, 240), 1.4));
    p.drawPath(curve);
    return image;
}

QImage makeBacklightIcon(End end)
{
    QImage image = icon14();
    QPainter p(&image);
    beginPainting(p);
    // Only the light changes between the two ends; the figure keeps its dark colour, so it stands
    // out strongly against the bright panel and weakly against the dim one.
    const bool high = end == End::High;
    p.setPen(Qt::NoPen);
    p.setBrush(high ? QColor(250, 250, 250) : QColor(120, 120, 120));
    p.drawRoundedRect(QRectF(1, 1, 12, 12), 2, 2);
    // a person in front of the light
    p.setBrush(QColor(28, 28, 28));
    p.drawEllipse(QPointF(7, 5.6), 2.3, 2.3);
    QPainterPath shoulders;
    // The lower edge lies at y 13, the lower edge of the light panel, so the figure looks cut off
    // by the frame.
    shoulders.moveTo(2.5, 13);
    shoulders.cubicTo(2.5, 9, 11.5, 9, 11.5, 13);
    shoulders.closeSubpath();
    p.drawPath(shoulders);
    return image;
}

QImage makeGainIcon(End end)
{
    QImage image = icon14();
    QPainter p(&image);
    beginPainting(p);
    const int lit = end == End::High ? 4 : 1;
    for (int i = 0; i < 4; ++i) {
        // Heights are 3, 6, 9 and 12. The top is computed as 13 - h so that the bars share one
        // base line.
        const qreal h = 3 + i * 3;
        const QRectF bar(1 + i * 3.3, 13 - h, 2.4, h);
        p.fillRect(bar, i < lit ? QColor(235, 235, 235) : QColor(100, 100, 100));
    }
    return image;
}

QImage makeColorIcon(End end)
{
    QImage image = icon14();
    QPainter p(&image);
    beginPainting(p);
    const QPointF centres[] = {QPointF(5, 5.2), QPointF(9, 5.2), QPointF(7, 8.8)};
    const QColor colours[] = {QColor(235, 60, 50), QColor(60, 200, 70), QColor(60, 110, 240)};
    const QColor greys[] = {QColor(120, 120, 120), QColor(150, 150, 150), QColor(100, 100, 100)};
    p.setPen(Qt::NoPen);
    // Adds the colour channels and caps them at 255, like overlapping beams of light. Red and
    // green meet as (255, 255, 120), a yellow, and all three meet as white.
    p.setCompositionMode(QPainter::CompositionMode_Plus);
    for (int i = 0; i < 3; ++i) {
        p.setBrush(end == End::High ? colours[i] : greys[i]);
        p.drawEllipse(centres[i], 3.9, 3.9);
    }
    return image;
}

QImage makeSharpnessIcon(End end)
{
    QImage image = icon14();
    // The sharp end returns from inside this branch. The rest of the function is the soft end,
    // which needs a second image.
    if (end == End::High) {
        QPainter p(&image);
        beginPainting(p);
        QPainterPath tri;
        tri.moveTo(7, 1.5);
        tri.lineTo(12.8, 12);
        tri.lineTo(1.2, 12);
        tri.closeSubpath();
        // The mitre join keeps the three corners pointed; round or bevelled joins would blunt
        // them, which is the opposite of what this icon shows.
        p.setPen(QPen(QColor(255, 255, 255), 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.setBrush(QColor(235, 235, 235));
        p.drawPath(tri);
        p.setPen(QPen(QColor(40, 40, 40), 1));
        p.drawLine(QPointF(7, 5), QPointF(7, 11));
        return image;
    }
    // soft end: the same triangle, blurred by drawing it small and enlarging it
    QImage small = canvas(5, 5);
    {
        // Ends with its block, so the small image is complete before it is drawn onto the icon.
        QPainter p(&small);
        beginPainting(p);
        QPainterPath tri;
        tri.moveTo(2.5, 0.4);
        tri.lineTo(4.6, 4.3);
        tri.lineTo(0.4, 4.3);
        tri.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(190, 190, 190));
        p.drawPath(tri);
    }
    QPainter p(&image);
    // This hint causes the blur: the 5 x 5 image is enlarged 2.6 times, and blending between its
    // few pixels softens the edges. Without it the result would be hard blocks.
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(0.5, 0.5, 13, 13), small);
    return image;
}

QImage makeExposureIcon(End end)
{
    QImage image = icon14();
    QPainter p(&image);
    beginPainting(p);
    const bool high = end == End::High;
    p.setPen(Qt::NoPen);
    p.setBrush(high ? QColor(240, 240, 240) : QColor(40, 40, 40));
    p.drawEllipse(QRectF(1, 1, 12, 12));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(high ? QColor(255, 255, 255) : QColor(150, 150, 150), 1));
    p.drawEllipse(QRectF(1.5, 1.5, 11, 11));
    const QColor sign = high ? QColor(30, 30, 30) : QColor(220, 220, 220);
    p.setPen(QPen(sign, 1.6, Qt::SolidLine, Qt::FlatCap));
    // This line alone is the minus sign. The high end adds the upright one to make a plus. Flat
    // caps keep both at exactly 6 pixels.
    p.drawLine(QPointF(4, 7), QPointF(10, 7));
    if (high)
        p.drawLine(QPointF(7, 4), QPointF(7, 10));
    return image;
}

QImage makeAutoBackground(bool on)
{
    QImage image = canvas(50, 20);
    QPainter p(&image);
    beginPainting(p);
    const QRectF r(0.5, 0.5, 49, 19);
    QLinearGradient fill(r.topLeft(), r.bottomLeft());
    if (on) {
        // engaged: accent, lit from below as if pressed in
        fill.setColorAt(0, QColor(64, 150, 168));
        // Lighter at the bottom than at the top, the reverse of the off state, and this reversal
        // is what makes the button look pressed.
        fill.setColorAt(1, QColor(112, 200, 218));
        p.setPen(QPen(QColor(36, 96, 110), 1));
    } else {
        fill.setColorAt(0, QColor(196, 196, 196));
        fill.setColorAt(1, QColor(150, 150, 150));
        p.setPen(QPen(QColor(90, 90, 90), 1));
    }
    p.setBrush(fill);
    p.drawRoundedRect(r, 5, 5);
    // The line along the upper edge is a dark shadow when on and a light reflection when off,
    // matching the direction of the gradient.
    p.setPen(QPen(on ? QColor(0, 0, 0, 50) : QColor(255, 255, 255, 110), 1));
    p.drawLine(QPointF(5, 1.5), QPointF(45, 1.5));
    return image;
}

// ---------------------------------------------------------------------------------------------
// Panel headers and their small buttons

QImage makeHeaderBackground()
{
    // Like the panel background it is the same in every column, so it can be repeated along a
    // header of another width.
    QImage image = canvas(20, 24);
    QPainter p(&image);
    QLinearGradient fill(0, 0, 0, 24);
    fill.setColorAt(0, QColor(62, 62, 62));
    fill.setColorAt(1, QColor(44, 44, 44));
    p.fillRect(image.rect(), fill);
    // Three fixed rows frame the gradient: a light one at the top, a dark one at row 22 and the
    // accent line at row 23. The contact sheet takes its icon backdrop from rows 5 to 18, which
    // these lines do not touch.
    p.fillRect(QRect(0, 0, 20, 1), QColor(84, 84, 84));
    p.fillRect(QRect(0, 22, 20, 1), QColor(24, 24, 24));
    p.fillRect(QRect(0, 23, 20, 1), QColor(86, 183, 203, 150));
    return image;
}

QColor smallGlyphColor(State state)
{
    // These icons have no button body, so they need a single colour and not a whole Look.
    switch (state) {
    case State::Hover:
        return accentBright;
    case State::Disabled:
        return QColor(96, 96, 96);
    case State::Normal:
        break;
    }
    return QColor(200, 200, 200);
}

// Hover gets a faint accent plate behind the glyph, so the highlight reads at 14 pixels.
void drawSmallPlate(QPainter &p, State state)
{
    // Called before the glyph, because the plate fills the whole icon and would cover it. In the
    // other states nothing is painted and the background stays transparent.
    if (state != State::Hover)
        return;
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(86, 183, 203, 56));
    p.drawRoundedRect(QRectF(0, 0, 14, 14), 3, 3);
    p.restore();
}

QImage makeRemoveButton(State state)
{
    QImage image = icon14();
    QPainter p(&image);
    beginPainting(p);
    drawSmallPlate(p, state);
    const QColor c = smallGlyphColor(state);
    // a bin: lid with handle, tapered body with two slots
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(2, 2.6, 10, 1.6), 0.6, 0.6);
    // The handle ends at y 2.8 and overlaps the lid, which begins at 2.6, so the two read as one
    // piece; the body starts lower, at y 5, leaving a gap under the lid.
    p.drawRect(QRectF(5.5, 1.2, 3, 1.6));
    QPainterPath body;
    body.moveTo(3, 5);
    body.lineTo(11, 5);
    body.lineTo(10.2, 12.8);
    body.lineTo(3.8, 12.8);
    body.closeSubpath();
    p.drawPath(body);
    // Erases the slots so that the background shows through. On hover this also cuts through the
    // accent plate. The painter is not used for anything afterwards, so the mode is not set back.
    p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    p.setPen(QPen(Qt::black, 1.1, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(5.7, 6.8), QPointF(5.9, 11));
    p.drawLine(QPointF(8.3, 6.8), QPointF(8.1, 11));
    return image;
}

QImage makeFolderButton(State state)
{
    QImage image = icon14();
    QPainter p(&image);
    beginPainting(p);
    drawSmallPlate(p, state);
    const QColor c = smallGlyphColor(state);
    // The back sheet is a darker version of the glyph colour, so both parts follow the state
    // without a colour table of their own.
    drawFolderShape(p, QRectF(1.5, 2.5, 11, 9.5), c.darker(135), c);
    return image;
}

QImage makeEditButton(State state)
{
    QImage image = icon14();
    QPainter p(&image);
    beginPainting(p);
    drawSmallPlate(p, state);
    const QColor c = smallGlyphColor(state);
    p.save();
    p.translate(7, 7);
    // Lets the pencil be described lying flat along the x axis around the centre. The turn by -45
    // degrees puts its left end at the lower left, so the point at (-6.4, 0) lands near (2.5,
    // 11.5).
    p.rotate(-45);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // body, from the eraser (right) to the point (left)
    p.drawRect(QRectF(-2.5, -1.7, 6.2, 3.4));
    p.drawRoundedRect(QRectF(4.4, -1.7, 2.2, 3.4), 0.6, 0.6);
    QPainterPath tip;
    // The point starts 0.7 pixel away from the body, the same gap as between body and eraser, so
    // the parts stay distinguishable in one colour.
    tip.moveTo(-3.2, -1.7);
    tip.lineTo(-6.4, 0);
    tip.lineTo(-3.2, 1.7);
    tip.closeSubpath();
    p.drawPath(tip);
    p.restore();
    return image;
}

QImage makeSaveButton(State state)
{
    QImage image = icon14();
    QPainter p(&image);
    beginPainting(p);
    drawSmallPlate(p, state);
    const QColor c = smallGlyphColor(state);
    // a diskette: body with a cut corner, shutter at the top, label at the bottom
    QPainterPath body;
    body.moveTo(2, 2);
    body.lineTo(10, 2);
    body.lineTo(12, 4);
    body.lineTo(12, 12);
    body.lineTo(2, 12);
    body.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(body);
    // Shutter and label become openings in the body, through the hover plate too.
    p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    p.setBrush(Qt::black);
    p.drawRect(QRectF(4, 2, 5, 3.2));
    p.drawRect(QRectF(3.8, 7.6, 6.4, 4.4));
    // Needed before the slider of the shutter is drawn, which would otherwise erase an area that
    // is already empty and stay invisible.
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setBrush(c);
    p.drawRect(QRectF(7, 2.6, 1.3, 2));
    return image;
}

QImage makeRefreshButton(State state)
{
    QImage image = icon14();
    QPainter p(&image);
    beginPainting(p);
    drawSmallPlate(p, state);
    // The negative sweep makes it run clockwise: from 200 degrees through 12 and 3 o'clock to -90,
    // which is 6 o'clock, with 70 degrees left open at the lower left.
    drawCircularArrow(p, QPointF(7, 7), 4.5, 200, -290, 1.6, 3.6, smallGlyphColor(state));
    return image;
}

QImage makeShortcutFolder(bool movies)
{
    QImage image = icon14();
    QPainter p(&image);
    beginPainting(p);
    // The flap begins at about y 5.2. Both symbols start below that, so the white lies on the
    // lighter front and not across its edge.
    drawFolderShape(p, QRectF(0.5, 1.5, 13, 11), accent.darker(140), accent);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255));
    if (movies) {
        QPainterPath play;
        play.moveTo(5.6, 6.4);
        play.lineTo(9.6, 8.9);
        play.lineTo(5.6, 11.4);
        play.closeSubpath();
        p.drawPath(play);
    } else {
        QPainterPath hills;
        hills.moveTo(3.2, 11.4);
        hills.lineTo(6.2, 7.6);
        hills.lineTo(8.0, 9.8);
        hills.lineTo(9.2, 8.6);
        hills.lineTo(11.0, 11.4);
        hills.closeSubpath();
        p.drawPath(hills);
        p.drawEllipse(QPointF(9.7, 6.6), 1.0, 1.0);
    }
    return image;
}

// ---------------------------------------------------------------------------------------------
// Media player

QImage makePlayerButton(bool play)
{
    // The two pictures share the disc, so swapping them while a movie plays changes the symbol and
    // nothing around it.
    QImage image = canvas(50, 50);
    QPainter p(&image);
    beginPainting(p);
    const QPointF c(25, 25);
    p.setPen(QPen(QColor(255, 255, 255, 210), 2));
    // Translucent, so what lies behind the button shows faintly through the disc.
    p.setBrush(QColor(16, 16, 16, 170));
    p.drawEllipse(c, 22.5, 22.5);
    p.setPen(QPen(QColor(240, 240, 240), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(240, 240, 240));
    if (play) {
        QPainterPath triangle;
        triangle.moveTo(20, 15);
        triangle.lineTo(34, 25);
        triangle.lineTo(20, 35);
        triangle.closeSubpath();
        p.drawPath(triangle);
    } else {
        // The bars are 5 wide with 5 between them and lie evenly around x 25, from 17.5 to 32.5.
        p.drawRoundedRect(QRectF(17.5, 16, 5, 18), 1, 1);
        p.drawRoundedRect(QRectF(27.5, 16, 5, 18), 1, 1);
    }
    return image;
}

// ---------------------------------------------------------------------------------------------

ArtworkList buildArtwork()
{
    // The order of the calls below decides the order of the pictures within each contact sheet
    // section. The paths are the names under which writeArtwork stores them.
    ArtworkList list;
    add(list, QStringLiteral("brand.png"), makeBrand());
    add(list, QStringLiteral("tarnovex.png"), makeAppIcon());
    add(list, QStringLiteral("mp4background.png"), makeMovieBackground());
    add(list, QStringLiteral("WaitingForCamera/signal.png"), makeNoSignal());

    // The frame index counts from 0 and the file name from 1, padded to two digits: index 0
    // becomes 01.png and index 23 becomes 24.png.
    for (int i = 0; i < 24; ++i)
        add(list, QStringLiteral("Ani/ing/%1.png").arg(i + 1, 2, 10, QLatin1Char('0')),
            makeRecordingFrame(i, 24));
    // Here the loop number is also the argument of the maker, so 01.png is the unlit meter and
    // 06.png the full one.
    for (int i = 1; i <= 6; ++i)
        add(list, QStringLiteral("Ani/levels/%1.png").arg(i, 2, 10, QLatin1Char('0')),
            makeLevelFrame(i));

    const QString cp = QStringLiteral("ControlPanel/");
    add(list, cp + QStringLiteral("background.png"), makePanelBackground());
    add(list, cp + QStringLiteral("frame_volume_control_normal.png"), makeVolumeFrame());
    for (State s : allStates) {
        const QString suffix = stateName(s) + QStringLiteral(".png");
        add(list, cp + QStringLiteral("button_volume_") + suffix, makeVolumeButton(s, false));
        add(list, cp + QStringLiteral("button_muted_") + suffix, makeVolumeButton(s, true));
        add(list, cp + QStringLiteral("button_resolution_") + suffix, makeResolutionButton(s));
        add(list, cp + QStringLiteral("button_rotation_") + suffix, makeRotationButton(s));
        add(list, cp + QStringLiteral("button_image_capture_") + suffix, makeImageCaptureButton(s));
        add(list, cp + QStringLiteral("button_video_capture_") + suffix, makeVideoCaptureButton(s));
        // No disabled variant is written for the recording state; controlPanelMock falls back to
        // the normal one for the same reason.
        if (s != State::Disabled)
            add(list, cp + QStringLiteral("button_video_capturing_") + suffix,
                makeVideoCapturingButton(s));
        add(list, cp + QStringLiteral("button_live_") + suffix, makeLiveButton(s));
    }

    using IconMaker = QImage (*)(End);
    // One row per slider. The makers share a signature, so a new pair of icons needs a maker and a
    // row in the table, and the loop below does the rest.
    struct VideoIcon
    {
        // Becomes the middle of the file name: "hue" gives icon_hue01.png and icon_hue02.png.
        const char *name;
        IconMaker make;
        End first; // which end of the slider icon 01 stands for
    };
    // Brightness and gamma start with the high end, the others with the low one:
    // icon_brightness01.png is the large sun, while icon_gain01.png has one lit bar.
    const VideoIcon videoIcons[] = {
        {"brightness", makeBrightnessIcon, End::High},
        {"contrast", makeContrastIcon, End::Low},
        {"hue", makeHueIcon, End::Low},
        {"saturation", makeSaturationIcon, End::Low},
        {"white", makeWhiteBalanceIcon, End::Low},
        {"gamma", makeGammaIcon, End::High},
        {"backlight", makeBacklightIcon, End::Low},
        {"gain", makeGainIcon, End::Low},
        {"color", makeColorIcon, End::Low},
        {"sharpness", makeSharpnessIcon, End::Low},
        {"exposure", makeExposureIcon, End::Low},
    };
    for (const VideoIcon &icon : videoIcons) {
        // The opposite of the first end, so a pair cannot contain the same end twice.
        const End second = icon.first == End::Low ? End::High : End::Low;
        const QString stem = QStringLiteral("VideoConfig/icon_") + QLatin1String(icon.name);
        add(list, stem + QStringLiteral("01.png"), icon.make(icon.first));
        add(list, stem + QStringLiteral("02.png"), icon.make(second));
    }
    // The file names do not state the look directly: bg_click_auto is the grey off picture and
    // bg_noclick_auto_on the accent-coloured on picture.
    add(list, QStringLiteral("VideoConfig/bg_click_auto.png"), makeAutoBackground(false));
    add(list, QStringLiteral("VideoConfig/bg_noclick_auto_on.png"), makeAutoBackground(true));

    // Both panels get the same header picture under their own folder. A change in
    // makeHeaderBackground therefore reaches both.
    add(list, QStringLiteral("FilePreviewPanel/header_background.png"), makeHeaderBackground());
    add(list, QStringLiteral("InformationPanel/header_background.png"), makeHeaderBackground());
    for (State s : allStates) {
        const QString suffix = stateName(s) + QStringLiteral(".png");
        add(list, QStringLiteral("FilePreviewPanel/button_remove_") + suffix, makeRemoveButton(s));
        add(list, QStringLiteral("FilePreviewPanel/button_folder_") + suffix, makeFolderButton(s));
        add(list, QStringLiteral("InformationPanel/button_edit_") + suffix, makeEditButton(s));
        add(list, QStringLiteral("InformationPanel/button_save_") + suffix, makeSaveButton(s));
        add(list, QStringLiteral("InformationPanel/button_refresh_") + suffix,
            makeRefreshButton(s));
    }
    add(list, QStringLiteral("FolderShortCuts/movies_folder.png"), makeShortcutFolder(true));
    add(list, QStringLiteral("FolderShortCuts/images_folder.png"), makeShortcutFolder(false));

    add(list, QStringLiteral("MediaPlayer/icon_play.png"), makePlayerButton(true));
    add(list, QStringLiteral("MediaPlayer/icon_pause.png"), makePlayerButton(false));
    return list;
}

// ---------------------------------------------------------------------------------------------
// Contact sheet: every picture enlarged on the backdrop it is shown on, plus mock-ups of the
// control panel and a panel header at their real size, for looking at the set as a whole.

const QImage &find(const ArtworkList &list, const QString &path)
{
    // A linear search for the exact path. The returned reference points into the list, so it is
    // valid as long as the list exists and is not changed.
    for (const Artwork &a : list) {
        if (a.path == path)
            return a.image;
    }
    // A path that is not in the list gives this null image, which drawImage ignores, so the
    // picture is missing from the mock-up. It is static because a reference to a local image would
    // outlive it.
    static const QImage none;
    return none;
}

void tile(QPainter &p, const QRect &area, const QImage &image)
{
    // QRect::right() is the last column inside the area, hence <= here and + 1 for the remaining
    // width. A last copy that does not fit is cut by qMin. The image must be at least one pixel
    // wide, as x advances by its width, and one row is drawn, not several.
    for (int x = area.left(); x <= area.right(); x += image.width())
        p.drawImage(QRect(x, area.top(), qMin(image.width(), area.right() - x + 1), image.height()),
                    image, QRect(0, 0, qMin(image.width(), area.right() - x + 1), image.height()));
}

// The control panel at 1:1 as the layout places its widgets in a 720-pixel-wide frame.
QImage controlPanelMock(const ArtworkList &list, State state, bool recording, bool muted)
{
    const int width = 720;
    QImage image = canvas(width, 70);
    QPainter p(&image);
    beginPainting(p);
    tile(p, image.rect(), find(list, QStringLiteral("ControlPanel/background.png")));
    const QString st = stateName(state);
    // Completes a stem with the state and the suffix, so it is for pictures that exist in all
    // three states. It returns a QImage by value, which shares the pixels and is cheap.
    auto img = [&](const QString &stem) {
        return find(list, QStringLiteral("ControlPanel/") + stem + st + QStringLiteral(".png"));
    };
    const QColor text = state == State::Disabled ? QColor(96, 96, 96) : panelText;
    p.setFont(uiFont(12));
    // menu buttons align their text left after the padding, the others centre it
    auto label = [&](int x, int w, int padding, const QString &s, bool menu) {
        // The text box begins 7 pixels after the padding and is 40 high, like the buttons, so the
        // text is centred on them vertically.
        p.setPen(text);
        p.drawText(QRect(x + padding + 7, 15, w - padding - 7, 40),
                   (menu ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter, s);
    };
    // Buttons 40 high sit at y 15 and those 50 high at y 10, which centres both in the 70-pixel
    // panel.
    p.drawImage(0, 15, img(QStringLiteral("button_resolution_")));
    label(0, 111, 12, QStringLiteral("Resolution"), true);
    p.drawImage(111, 15, img(QStringLiteral("button_rotation_")));
    label(111, 107, 10, QStringLiteral("Rotation"), true);
    // fixed widgets: 111 + 107 + 80 + 80 + 120 + 10 + 69 = 577, two equal stretches
    const int stretch = (width - 577) / 2;
    const int snapX = 218 + stretch;
    p.drawImage(snapX, 10, img(QStringLiteral("button_image_capture_")));
    const int recX = snapX + 80;
    if (recording) {
        // The recording picture has no disabled variant. Asking for it would give a null image and
        // leave a hole in the panel.
        const State recState = state == State::Disabled ? State::Normal : state;
        p.drawImage(recX, 10,
                    find(list,
                         QStringLiteral("ControlPanel/button_video_capturing_")
                             + stateName(recState) + QStringLiteral(".png")));
        // The 32-pixel frame placed at (19, 9) within the button has its centre at (35, 25), the
        // centre of the stop square.
        p.drawImage(recX + 19, 10 + 9, find(list, QStringLiteral("Ani/ing/05.png")));
    } else {
        p.drawImage(recX, 10, img(QStringLiteral("button_video_capture_")));
    }
    const int volX = recX + 80 + stretch;
    p.drawImage(volX, 15,
                find(list, QStringLiteral("ControlPanel/frame_volume_control_normal.png")));
    // the slider as its style sheet draws it, at 40 %
    const QRectF groove(volX + 15.5, 15 + 15.5, 59, 9);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(32, 32, 32));
    p.drawRoundedRect(groove, 3, 3);
    // The filled part turns from red to grey when muted. 24 of the 59 pixels are about 40 %, and
    // the handle overlaps its end by 2 pixels.
    p.setBrush(muted ? QColor(64, 64, 64) : QColor(192, 0, 0));
    p.drawRoundedRect(QRectF(groove.left(), groove.top(), 24, groove.height()), 3, 3);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(groove.left() + 22, groove.top() + 1, 8, groove.height() - 2), 4, 4);
    p.drawImage(
        volX + 80, 15,
        find(list,
             QStringLiteral("ControlPanel/")
                 + (muted ? QStringLiteral("button_muted_") : QStringLiteral("button_volume_")) + st
                 + QStringLiteral(".png")));
    // The meter belongs to the unmuted picture, since the cross of the muted one occupies the same
    // place. Frame 04 shows three lit segments.
    if (!muted)
        p.drawImage(volX + 80 + 25, 15 + 9, find(list, QStringLiteral("Ani/levels/04.png")));
    const int liveX = volX + 120 + 10;
    p.drawImage(liveX, 15, img(QStringLiteral("button_live_")));
    label(liveX, 69, 24, QStringLiteral("Live"), false);
    return image;
}

QImage headerMock(const ArtworkList &list, const QString &panel, const QString &title,
                  const QStringList &buttons, State state)
{
    // 24 rows of header and 40 of the panel body beneath it. The contact sheet reckons with this
    // total of 64 when it adds up its height.
    QImage image = canvas(320, 24 + 40);
    QPainter p(&image);
    beginPainting(p);
    p.fillRect(image.rect(), QColor(70, 70, 70));
    tile(p, QRect(0, 0, 320, 24), find(list, panel + QStringLiteral("/header_background.png")));
    p.setPen(Qt::white);
    p.setFont(uiFont(12));
    p.drawText(QRect(5, 0, 200, 24), Qt::AlignLeft | Qt::AlignVCenter, title);
    // Aligns the buttons to the right in cells of 23 pixels. Two buttons start at x 274, and the
    // icons, 4 pixels into their cells, at 278 and 301.
    int x = 320 - 23 * int(buttons.size());
    for (const QString &b : buttons) {
        p.drawImage(x + 4, 2 + 4,
                    find(list,
                         panel + QStringLiteral("/button_") + b + QLatin1Char('_')
                             + stateName(state) + QStringLiteral(".png")));
        x += 23;
    }
    return image;
}

QImage makeContactSheet(const ArtworkList &list)
{
    // One titled group on the sheet. A picture whose path matches none of the prefixes does not
    // appear, so a new folder needs a section here.
    struct Section
    {
        QString title;
        // Compared with the start of the path, so a complete file name works as well as a folder.
        QStringList prefixes;
        // Painted behind each picture, so transparent parts are seen against a colour close to
        // their place of use.
        QColor backdrop;
        int scale;
    };
    const Section sections[] = {
        {QStringLiteral("Splash, icon, movie thumbnail"),
         {QStringLiteral("brand.png"), QStringLiteral("tarnovex.png"),
          QStringLiteral("mp4background.png")},
         QColor(30, 30, 30),
         1},
        {QStringLiteral("Waiting screen (on black), x2"),
         {QStringLiteral("WaitingForCamera/")},
         QColor(0, 0, 0),
         2},
        {QStringLiteral("Control panel, x4"),
         {QStringLiteral("ControlPanel/")},
         QColor(22, 22, 22),
         4},
        {QStringLiteral("Recording animation, x4"),
         {QStringLiteral("Ani/ing/")},
         QColor(60, 24, 23),
         4},
        {QStringLiteral("Level meter, x4"), {QStringLiteral("Ani/levels/")}, QColor(50, 50, 50), 4},
        {QStringLiteral("Video quality dialog (on rgb 70,70,70), x4"),
         {QStringLiteral("VideoConfig/")},
         QColor(70, 70, 70),
         4},
        {QStringLiteral("Panel headers (on header), x4"),
         {QStringLiteral("FilePreviewPanel/"), QStringLiteral("InformationPanel/")},
         QColor(50, 50, 50),
         4},
        {QStringLiteral("Folder shortcuts (on rgb 83,83,83), media player, x4"),
         {QStringLiteral("FolderShortCuts/"), QStringLiteral("MediaPlayer/")},
         QColor(83, 83, 83),
         4},
    };

    const int sheetWidth = 1900;
    const int margin = 16;
    const int gap = 12;
    const int captionHeight = 14;
    const QFont captionFont = uiFont(10);
    const QFont titleFont = uiFont(16, QFont::Bold);

    // first pass: measure, second pass: draw
    QImage sheet;
    // Set at the end of the first pass and used at the start of the second to create the sheet.
    int height = 0;
    // Both passes run the same layout code. Anything that moves x or y must therefore stay outside
    // the pass checks, or the measured height would not match what is drawn.
    for (int pass = 0; pass < 2; ++pass) {
        // In the first pass this painter has no device, which is why drawing with it is guarded by
        // pass == 1. It ends with the loop body, before the sheet is returned.
        QPainter p;
        if (pass == 1) {
            sheet = QImage(sheetWidth, height, QImage::Format_ARGB32_Premultiplied);
            sheet.fill(QColor(18, 18, 18));
            p.begin(&sheet);
            beginPainting(p);
            // The pictures are enlarged by whole factors. Without smoothing, a source pixel
            // becomes a sharp square and its exact colour can be judged.
            p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        }
        int y = margin;
        for (const Section &section : sections) {
            if (pass == 1) {
                p.setPen(QColor(230, 230, 230));
                p.setFont(titleFont);
                p.drawText(QRect(margin, y, sheetWidth, 22), Qt::AlignLeft | Qt::AlignVCenter,
                           section.title);
            }
            // 22 pixels for the title and 6 of space below it.
            y += 28;
            int x = margin;
            int rowHeight = 0;
            for (const Artwork &a : list) {
                bool match = false;
                for (const QString &prefix : section.prefixes)
                    match = match || a.path.startsWith(prefix);
                if (!match)
                    continue;
                const QSize size = a.image.size() * section.scale;
                // At least 120 pixels wide, to give the caption room: a level meter is 20 pixels
                // wide at x4 but still takes a cell of 120.
                const int cellWidth = qMax(size.width(), 120);
                // Starts a new row when the cell would cross the right margin. The row is as high
                // as its tallest cell, and the count starts again at 0.
                if (x + cellWidth > sheetWidth - margin) {
                    x = margin;
                    y += rowHeight + gap;
                    rowHeight = 0;
                }
                if (pass == 1) {
                    const QRect target(x, y, size.width(), size.height());
                    // The header backgrounds are themselves the background, so they go on the
                    // plain colour. The other pictures of the two panels get a 14 x 14 piece of
                    // header behind them, enlarged like the icon so that the pixels coincide.
                    if (a.path.endsWith(QStringLiteral("header_background.png")))
                        p.fillRect(target, section.backdrop);
                    else if (a.path.startsWith(QStringLiteral("FilePreviewPanel/"))
                             || a.path.startsWith(QStringLiteral("InformationPanel/")))
                        p.drawImage(
                            target,
                            find(list, QStringLiteral("InformationPanel/header_background.png"))
                                .copy(0, 5, 14, 14));
                    else
                        p.fillRect(target, section.backdrop);
                    p.drawImage(target, a.image);
                    p.setPen(QColor(150, 150, 150));
                    p.setFont(captionFont);
                    p.drawText(QRect(x, y + size.height() + 1, cellWidth, captionHeight),
                               Qt::AlignLeft | Qt::AlignTop,
                               QFileInfo(a.path).completeBaseName() + QStringLiteral("  ")
                                   + QString::number(a.image.width()) + QLatin1Char('x')
                                   + QString::number(a.image.height()));
                }
                // The caption starts one pixel below the picture, so the 2 leaves one free pixel
                // under it as well.
                rowHeight = qMax(rowHeight, size.height() + captionHeight + 2);
                x += cellWidth + gap;
            }
            // The last row of a section is not followed by a wrap, so its height is added here,
            // with a double gap before the next title.
            y += rowHeight + 2 * gap;
        }

        // mock-ups
        if (pass == 1) {
            p.setPen(QColor(230, 230, 230));
            p.setFont(titleFont);
            p.drawText(
                QRect(margin, y, sheetWidth, 22), Qt::AlignLeft | Qt::AlignVCenter,
                QStringLiteral("Mock-ups at 1:1 and x2: idle, hover, disabled, recording + muted"));
        }
        y += 28;
        // One line per mock-up in the order the title names them; the disabled one also shows the
        // muted button, which the title mentions just for the last.
        const struct
        {
            State state;
            bool recording;
            bool muted;
        } panels[] = {{State::Normal, false, false},
                      {State::Hover, false, false},
                      {State::Disabled, false, true},
                      {State::Normal, true, true}};
        for (const auto &panel : panels) {
            // Built in both passes although the first does not draw it; only the fixed step of y
            // below matters for the height.
            const QImage mock = controlPanelMock(list, panel.state, panel.recording, panel.muted);
            if (pass == 1) {
                p.drawImage(margin, y, mock);
                // The right 140 pixels are left out of the enlarged copy. The source is 580 x 70
                // and the target 1160 x 140, exactly twice as large, so it stays pixel-true.
                p.drawImage(QRect(margin + mock.width() + gap, y, mock.width() * 2 - 280, 70 * 2),
                            mock, QRect(0, 0, mock.width() - 140, 70));
            }
            y += 70 * 2 + gap;
        }
        const State headerStates[] = {State::Normal, State::Hover, State::Disabled};
        int hx = margin;
        for (State s : headerStates) {
            const QImage info = headerMock(list, QStringLiteral("InformationPanel"),
                                           QStringLiteral("Information"),
                                           {QStringLiteral("edit"), QStringLiteral("refresh")}, s);
            const QImage files
                = headerMock(list, QStringLiteral("FilePreviewPanel"),
                             QStringLiteral("File Preview"), {QStringLiteral("remove")}, s);
            if (pass == 1) {
                p.drawImage(hx, y, info);
                p.drawImage(hx, y + info.height() + gap, files);
            }
            hx += info.width() + gap;
        }
        // Two rows of header mock-ups, 64 high each with a gap, and the bottom margin. The 64 must
        // follow the image height in headerMock.
        y += 2 * (64 + gap) + margin;
        height = y;
    }
    return sheet;
}

// Stops at the first failure and reports it. Pictures written before that stay on disk, so a
// folder can be left partly filled. Existing files of the same name are overwritten.
bool writeArtwork(const ArtworkList &list, const QString &folder)
{
    QDir root(folder);
    for (const Artwork &a : list) {
        const QString file = root.filePath(a.path);
        // mkpath creates the missing parent folders and also succeeds when they exist. The ||
        // skips saving when the folder could not be made. The format is named, so it does not
        // depend on the file suffix.
        if (!QDir().mkpath(QFileInfo(file).absolutePath()) || !a.image.save(file, "PNG")) {
            qWarning().noquote() << "cannot write" << file;
            return false;
        }
    }
    return true;
}

} // namespace

// Returns 0 on success, 1 when a file could not be written and 2 for a wrong command line, so a
// build step can tell them apart.
int main(int argc, char **argv)
{
    // The platform plugin is chosen while QGuiApplication is constructed, so the variable must be
    // set before that. A value that is already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Needed although no window opens: fonts and text drawing on a QImage rely on the running
    // application object.
    QGuiApplication app(argc, argv);

    const char *usage = "usage: tarnovex-artwork [--contact-sheet FILE.png] [OUTPUT_FOLDER]";
    QString outputFolder;
    QString contactSheet;
    const QStringList args = QCoreApplication::arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        // Takes the next argument as the file name and steps over it. As the last argument the
        // option has no value; it then fails both conditions, since it begins with a dash, and
        // ends in the usage message. So does a second output folder.
        if (args.at(i) == QLatin1String("--contact-sheet") && i + 1 < args.size())
            contactSheet = args.at(++i);
        else if (!args.at(i).startsWith(QLatin1Char('-')) && outputFolder.isEmpty())
            outputFolder = args.at(i);
        else {
            qWarning() << usage;
            return 2;
        }
    }
    // Without a target there is nothing to write, and the drawing is skipped.
    if (outputFolder.isEmpty() && contactSheet.isEmpty()) {
        qWarning() << usage;
        return 2;
    }

    // Built once and shared by both outputs, so the contact sheet shows the same pictures that go
    // to the folder.
    const ArtworkList list = buildArtwork();
    if (!outputFolder.isEmpty()) {
        // The folder comes first; if writing it fails, the contact sheet is not attempted.
        if (!writeArtwork(list, outputFolder))
            return 1;
        qDebug().noquote() << "wrote" << list.size() << "pictures to" << outputFolder;
    }
    if (!contactSheet.isEmpty()) {
        if (!makeContactSheet(list).save(contactSheet, "PNG")) {
            qWarning().noquote() << "cannot write" << contactSheet;
            return 1;
        }
        qDebug().noquote() << "wrote contact sheet" << contactSheet;
    }
    return 0;
}
