/*
 * Reads frame numbers back out of pictures. A single decoded image is cropped to its top-left
 * corner and read directly. For a movie, ffprobe first gives the size and packet count, ffmpeg
 * then sends the cropped corners of the wanted frames as PPM images through a pipe, and each goes
 * through the same corner reader. The resulting lists can be checked for gaps with the loop
 * arithmetic, which treats the index as wrapping round.
 */
#include "framestamp.h"

#include "vcam/vcamframecode.h"

#include <QImage>
#include <QProcess>
#include <QRect>
#include <QSize>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace TestBench {

namespace {

// The two cells of a bit must differ by this much (grey levels): the camera draws 20 and 235,
// which JPEG and H.264 at a recording's bit rate blur by far less.
constexpr int minimumContrast = 40;
// Limits one whole run of ffprobe or ffmpeg, not the time for each frame.
constexpr int ffmpegTimeoutMs = 300000;

// Where the code of a frame of `size` lies: the cells and the margin around them.
QRect codeArea(const QSize &size)
{
    // The row of cells starts one cell in from the left and the top, so two extra cells of width
    // and three cells of height enclose it.
    const int cell = tarnovex_vcam_code_cell(size.width(), size.height());
    return QRect(0, 0, (TARNOVEX_VCAM_CODE_CELLS + 2) * cell, 3 * cell);
}

// The code in `area` (the top-left corner of a frame whose cells are `cell` pixels): the mean
// grey of each cell's inner half, away from the edges a codec smears.
int indexInCorner(const QImage &area, int cell)
{
    // The margin right of and below the cells is never read, so an area without it is still
    // accepted.
    if (cell <= 0 || area.width() < (TARNOVEX_VCAM_CODE_CELLS + 1) * cell
        || area.height() < 2 * cell)
        return -1;
    const QImage image = area.convertToFormat(QImage::Format_RGB32);
    // With cells of 8 pixels the margin is 2, so the first cell is averaged over x and y from 10
    // to 13, 16 pixels. Below 4 pixels the margin is 0 and the whole cell counts.
    const int margin = cell / 4;
    int means[TARNOVEX_VCAM_CODE_CELLS];
    for (int i = 0; i < TARNOVEX_VCAM_CODE_CELLS; ++i) {
        const int left = (i + 1) * cell + margin;
        const int right = (i + 2) * cell - margin;
        qint64 sum = 0;
        for (int y = cell + margin; y < 2 * cell - margin; ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = left; x < right; ++x)
                sum += qGray(line[x]);
        }
        means[i] = int(sum / (qint64(right - left) * (cell - 2 * margin)));
    }
    unsigned word = 0;
    for (int bit = 0; bit < TARNOVEX_VCAM_CODE_BITS; ++bit) {
        // The brighter cell of a pair gives the bit: 235 then 20 is 1, 20 then 235 is 0. Bits come
        // highest first. One unclear pair makes the whole code unreadable, since a guessed bit
        // would give a wrong index.
        const int difference = means[2 * bit] - means[2 * bit + 1];
        if (qAbs(difference) < minimumContrast)
            return -1;
        word = (word << 1) | (difference > 0 ? 1u : 0u);
    }
    // The index is the word without its lowest four bits. Encoding it again must give the same
    // word, so a misread that breaks this match is reported as -1 instead of as another frame.
    const unsigned index = word >> 4;
    return tarnovex_vcam_code_word(index) == word ? int(index) : -1;
}

// Keeps its defaults, an invalid size and -1 frames, when ffprobe fails.
struct MovieInfo
{
    QSize size;
    int frames = -1;
};

bool runTool(const QString &program, const QStringList &arguments, QByteArray *output,
             QString *error)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted() || !process.waitForFinished(ffmpegTimeoutMs)
        || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        // The tool's own messages come first, then Qt's description, which also covers a program
        // that never started. The output argument is left untouched on failure.
        if (error) {
            *error = program + QStringLiteral(" failed: ")
                + QString::fromUtf8(process.readAllStandardError()).trimmed()
                + process.errorString();
        }
        // Ends a tool that ran into the time limit; one that has already exited is not affected.
        process.kill();
        process.waitForFinished();
        return false;
    }
    *output = process.readAllStandardOutput();
    return true;
}

MovieInfo movieInfo(const QString &moviePath, QString *error)
{
    QByteArray out;
    MovieInfo info;
    if (!runTool(QStringLiteral("ffprobe"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                  QStringLiteral("v:0"), QStringLiteral("-count_packets"),
                  QStringLiteral("-show_entries"),
                  QStringLiteral("stream=width,height,nb_read_packets"), QStringLiteral("-of"),
                  QStringLiteral("default=noprint_wrappers=1"), moviePath},
                 &out, error))
        return info;
    int width = 0;
    int height = 0;
    // Lines are matched by key, so the order in which ffprobe prints them does not matter.
    for (const QByteArray &line : out.split('\n')) {
        const QList<QByteArray> pair = line.trimmed().split('=');
        if (pair.size() != 2)
            continue;
        if (pair[0] == "width")
            width = pair[1].toInt();
        else if (pair[0] == "height")
            height = pair[1].toInt();
        else if (pair[0] == "nb_read_packets")
            info.frames = pair[1].toInt();
    }
    info.size = QSize(width, height);
    if ((info.frames < 0 || info.size.isEmpty()) && error)
        *error = QStringLiteral("ffprobe found no video track in ") + moviePath;
    return info;
}

// The next whitespace-separated number of a PPM header at `pos`; -1 on a malformed header.
int ppmNumber(const QByteArray &data, qsizetype &pos)
{
    while (pos < data.size() && std::isspace(uchar(data[pos])))
        ++pos;
    int value = 0;
    const qsizetype start = pos;
    while (pos < data.size() && std::isdigit(uchar(data[pos])))
        value = value * 10 + (data[pos++] - '0');
    return pos > start ? value : -1;
}

// The pictures of a stream of binary PPM images (ffmpeg's image2pipe with the ppm codec).
QList<QImage> ppmImages(const QByteArray &data)
{
    QList<QImage> images;
    qsizetype pos = 0;
    while (pos + 2 < data.size() && data[pos] == 'P' && data[pos + 1] == '6') {
        pos += 2;
        const int width = ppmNumber(data, pos);
        const int height = ppmNumber(data, pos);
        const int maximum = ppmNumber(data, pos);
        ++pos; // the single whitespace before the samples
        // Widened before multiplying, so that a large picture does not overflow int.
        const qsizetype bytes = qsizetype(width) * height * 3;
        // A malformed header or a picture cut off at the end stops the parsing; the pictures
        // before it are still returned.
        if (width <= 0 || height <= 0 || maximum != 255 || pos + bytes > data.size())
            break;
        QImage image(width, height, QImage::Format_RGB888);
        // Copied row by row because QImage pads its rows to 4 bytes and PPM does not: 10 pixels
        // take 30 bytes in the stream but 32 in the image.
        for (int y = 0; y < height; ++y)
            std::memcpy(image.scanLine(y), data.constData() + pos + qsizetype(y) * width * 3,
                        size_t(width) * 3);
        images.append(image);
        pos += bytes;
    }
    return images;
}

} // namespace

int frameIndex(const QImage &decodedFrame)
{
    if (decodedFrame.isNull())
        return -1;
    const QSize size = decodedFrame.size();
    // The cell size comes from the full frame, as it cannot be derived from the cropped corner.
    return indexInCorner(decodedFrame.copy(codeArea(size)),
                         tarnovex_vcam_code_cell(size.width(), size.height()));
}

int loopFrames(int framesPerSecond, int loopSeconds)
{
    // Values outside the limits are clamped, not refused: 120 fps for 2 s gives 60 * 2 = 120
    // frames.
    return std::clamp(framesPerSecond, 4, 60) * std::clamp(loopSeconds, 1, 10);
}

int loopSteps(int from, int to, int loopFrames)
{
    if (from < 0 || to < 0 || from >= loopFrames || to >= loopFrames)
        return -1;
    // Adding the loop length keeps the dividend from going negative: from 29 to 0 in a loop of 30
    // is (0 - 29 + 30) % 30 = 1. Whole loops lost in between cannot be seen, and one frame back
    // counts as 29 on.
    return (to - from + loopFrames) % loopFrames;
}

qsizetype firstBreak(const QList<int> &indices, int loopFrames)
{
    // The first index may be any one in the loop, since a recording can start anywhere. In a loop
    // of 30, 28, 29, 0, 2 breaks at position 3.
    for (qsizetype i = 0; i < indices.size(); ++i) {
        if (indices[i] < 0 || indices[i] >= loopFrames
            || (i > 0 && loopSteps(indices[i - 1], indices[i], loopFrames) != 1))
            return i;
    }
    return -1;
}

int movieFrameCount(const QString &moviePath, QString *error)
{
    return movieInfo(moviePath, error).frames;
}

QList<int> movieFrameIndices(const QString &moviePath, int first, int last, QString *error)
{
    const MovieInfo info = movieInfo(moviePath, error);
    if (info.frames < 0 || info.size.isEmpty())
        return {};
    if (last < 0 || last >= info.frames)
        last = info.frames - 1;
    first = std::max(first, 0);
    // A range that starts past the end gives an empty list without setting an error.
    if (first > last)
        return {};
    const int cell = tarnovex_vcam_code_cell(info.size.width(), info.size.height());
    if (cell == 0) {
        if (error)
            *error = QStringLiteral("frames too small to carry a code");
        return {};
    }
    // Only the corner with the code leaves ffmpeg; every frame is passed on as it is.
    const QRect area = codeArea(info.size);
    // The commas inside between() are escaped because ffmpeg would otherwise read them as
    // separators between filters.
    const QString filter = QStringLiteral("select='between(n\\,%1\\,%2)',crop=%3:%4:0:0")
                               .arg(first)
                               .arg(last)
                               .arg(area.width())
                               .arg(area.height());
    QByteArray out;
    // Without passthrough ffmpeg could repeat or drop frames to even out the rate, and list
    // positions would no longer match frame numbers. The frame limit lets it stop after the range:
    // frames 10 to 19 need 10.
    if (!runTool(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-nostdin"),
                  QStringLiteral("-i"), moviePath, QStringLiteral("-map"), QStringLiteral("0:v:0"),
                  QStringLiteral("-vf"), filter, QStringLiteral("-fps_mode"),
                  QStringLiteral("passthrough"), QStringLiteral("-frames:v"),
                  QString::number(last - first + 1), QStringLiteral("-f"),
                  QStringLiteral("image2pipe"), QStringLiteral("-vcodec"), QStringLiteral("ppm"),
                  QStringLiteral("-")},
                 &out, error))
        return {};
    QList<int> indices;
    // Unreadable frames stay in the list as -1, so entry i still belongs to frame first + i.
    for (const QImage &image : ppmImages(out))
        indices.append(indexInCorner(image, cell));
    if (indices.isEmpty() && error)
        *error = QStringLiteral("ffmpeg gave no frames of ") + moviePath;
    return indices;
}

QList<int> firstFrameIndices(const QString &moviePath, int count, QString *error)
{
    // A count of 0 must not get through: it would make the last frame -1, which means up to the
    // end.
    return count > 0 ? movieFrameIndices(moviePath, 0, count - 1, error) : QList<int>();
}

QList<int> lastFrameIndices(const QString &moviePath, int count, QString *error)
{
    const int frames = movieFrameCount(moviePath, error);
    if (frames <= 0 || count <= 0)
        return {};
    // Of 100 frames, a count of 10 asks for 90 to 99 and a count of 200 for 0 to 99. The movie is
    // probed a second time inside this call.
    return movieFrameIndices(moviePath, std::max(0, frames - count), frames - 1, error);
}

} // namespace TestBench
