/*
 * Stores a result set column by column. Each column keeps 64-bit cells in fixed-size blocks with a
 * null bitmap beside them, and keeps its text as UTF-8 bytes in text blocks. When a value does not
 * fit the column's kind, the whole column falls back to a vector of QVariant. Date-times are kept
 * as wall-clock milliseconds (Julian day × 86,400,000 plus the time of day); they are parsed
 * straight from SQLite's text form, turned into local QDateTimes through a per-hour offset cache,
 * and formatted by DateTimeFormat, which writes plain numeric formats itself and hands the rest to
 * Qt. Rows are filled column by column, and reset() keeps the blocks for reuse while release()
 * frees them.
 */
#include "platform/db/RowStore.h"

#include <bit>
#include <cstring>
#include <limits>
#include <utility>

namespace kalm::db::detail {

namespace {

constexpr std::int64_t msecsPerDay = 86400000;
constexpr std::int64_t msecsPerHour = 3600000;
// Slots in localDateTime's offset cache: an hour uses the slot of its number modulo 64.
constexpr std::size_t zoneHourSlots = 64;

// True for bool and for every integer meta type, that is, for each type typeOfMeta maps to Int.
bool isIntegral(const QVariant& v)
{
    return RowStore::typeOfMeta(v.metaType(), RowStore::Type::Variant) == RowStore::Type::Int;
}

RowStore::Type typeOf(const QVariant& v)
{
    // A value may be a plain date; a column's declared type never is.
    if (v.metaType().id() == QMetaType::QDate)
        return RowStore::Type::DateTime;
    return RowStore::typeOfMeta(v.metaType(), RowStore::Type::Variant);
}

// A byte outside '0'..'9' wraps past 9 in the unsigned subtraction and clears *ok, and nothing
// sets it back to true. Callers therefore chain several reads and test once; the value returned
// after a bad byte means nothing.
inline int digits(const char* s, int n, bool* ok)
{
    int v = 0;
    for (int i = 0; i < n; ++i) {
        const unsigned d = unsigned(s[i]) - unsigned('0');
        if (d > 9)
            *ok = false;
        v = v * 10 + int(d);
    }
    return v;
}

struct Civil {
    int year;
    int month;
    int day;
};

// The Gregorian date of a Julian day, integer arithmetic only.
Civil civilFromJulianDay(std::int64_t jd)
{
    // Counts from a March-based year so that February's leap day falls at the end of a year. m is
    // the month since March, and m / 10 is 1 only for January and February, which moves them into
    // the next year: m = 10 gives month 1, m = 11 month 2, m = 0 month 3.
    const std::int64_t a = jd + 32044;
    const std::int64_t b = (4 * a + 3) / 146097;
    const std::int64_t c = a - 146097 * b / 4;
    const std::int64_t d = (4 * c + 3) / 1461;
    const std::int64_t e = c - 1461 * d / 4;
    const std::int64_t m = (5 * e + 2) / 153;
    return {int(100 * b + d - 4800 + m / 10), int(m + 3 - 12 * (m / 10)), int(e - (153 * m + 2) / 5 + 1)};
}

// Decimal digits of `v` (0 to 9999), at least `width` of them, written at `out`.
template <typename Char> inline Char* putNumber(Char* out, int v, int width)
{
    // Only up to four digits are counted, which is why callers keep v at most 9999. Example: v = 7
    // with width 2 writes "07"; v = 123 with width 2 writes "123".
    const int digits = v >= 1000 ? 4 : v >= 100 ? 3 : v >= 10 ? 2 : 1;
    const int n = digits > width ? digits : width;
    for (int i = n - 1; i >= 0; --i) {
        out[i] = Char('0' + v % 10);
        v /= 10;
    }
    return out + n;
}

// Width of an unpadded number below 100: 5 takes 1 character, 12 takes 2.
inline int widthOf(int v, int width)
{
    return v >= 10 && width < 2 ? 2 : width;
}

} // namespace

// Splits the format into runs of one character ("dd", "yyyy"), each becoming one Part. direct_
// stays true only while every run is one that write() can produce itself. "ddd", "MMM" or "yyy"
// match no length in take(), so the whole format goes to Qt.
DateTimeFormat::DateTimeFormat(const QString& format) : format_(format), direct_(true)
{
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n && direct_;) {
        const char16_t c = format.at(i).unicode();
        qsizetype run = 1;
        while (i + run < n && format.at(i + run).unicode() == c)
            ++run;
        // Takes the Part whose run length matches exactly; a run of any other length sends the
        // format to Qt.
        const auto take = [&](std::initializer_list<std::pair<qsizetype, Part>> parts) {
            for (const auto& [length, part] : parts) {
                if (length == run) {
                    tokens_.push_back({part, 0});
                    return;
                }
            }
            direct_ = false;
        };
        switch (c) {
        case u'd':
            take({{1, Part::Day}, {2, Part::Day2}});
            break;
        case u'M':
            take({{1, Part::Month}, {2, Part::Month2}});
            break;
        case u'y':
            take({{2, Part::Year2}, {4, Part::Year4}});
            break;
        case u'H':
            take({{1, Part::Hour}, {2, Part::Hour2}});
            break;
        case u'm':
            take({{1, Part::Minute}, {2, Part::Minute2}});
            break;
        case u's':
            take({{1, Part::Second}, {2, Part::Second2}});
            break;
        case u'z':
            take({{3, Part::Millis3}});
            break;
        default:
            // Any other letter (names of days, AM/PM, time zones) and quoting are Qt's to do.
            if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'\'')
                direct_ = false;
            // appendUtf8 writes each literal as a single byte, so its direct path needs every
            // literal below 0x80. A "·" separator keeps format() direct but not appendUtf8.
            asciiLiterals_ = asciiLiterals_ && c < 0x80;
            // Each character of a literal run gets a token of its own: "--" makes two.
            for (qsizetype k = 0; k < run; ++k)
                tokens_.push_back({Part::Literal, c});
            break;
        }
        i += run;
    }
    if (tokens_.size() > 32)
        direct_ = false;
    // Width of the text when no part depends on the value. "dd.MM.yyyy HH:mm" gives
    // 2+1+2+1+4+1+2+1+2 = 16; any unpadded part gives -1.
    fixedSize_ = 0;
    for (const Token& t : tokens_) {
        switch (t.part) {
        case Part::Day:
        case Part::Month:
        case Part::Hour:
        case Part::Minute:
        case Part::Second:
            fixedSize_ = -1;
            return;
        case Part::Literal:
            fixedSize_ += 1;
            break;
        case Part::Year4:
            fixedSize_ += 4;
            break;
        case Part::Millis3:
            fixedSize_ += 3;
            break;
        default:
            fixedSize_ += 2;
            break;
        }
    }
}

// Qt formats the wall clock as it is, without a time zone that could move an hour of a summer
// time change (or lose one that does not exist); only a format that shows the zone needs it.
QString DateTimeFormat::throughQt(std::int64_t wallMsecs) const
{
    QDateTime dt = RowStore::fromWallClock(wallMsecs);
    // 't' is Qt's time-zone letter. Without it, the value is rebuilt as UTC with the same date and
    // time, so toString prints the stored digits unchanged.
    if (!format_.contains(QLatin1Char('t')))
        dt = QDateTime(dt.date(), dt.time(), Qt::UTC);
    return dt.toString(format_);
}

qsizetype DateTimeFormat::directSize(std::int64_t wallMsecs) const
{
    // Before Julian day 0 the time of day below would come out negative, so such values go through
    // Qt.
    if (!direct_ || wallMsecs < 0)
        return -1;
    const std::int64_t jd = wallMsecs / msecsPerDay;
    // Values of the same day reuse the date worked out last; write() reads these cached fields.
    if (jd != lastDay_) {
        const Civil date = civilFromJulianDay(jd);
        lastDay_ = jd;
        lastYear_ = date.year;
        lastMonth_ = date.month;
        lastDayOfMonth_ = date.day;
    }
    // putNumber writes at most four digits, so years outside 1 to 9999 go through Qt.
    if (lastYear_ < 1 || lastYear_ > 9999)
        return -1;
    // Returns only after the cached date is refreshed above, since write() needs it even when the
    // width is fixed.
    if (fixedSize_ >= 0)
        return fixedSize_;
    // Sums the widths part by part. "d.M.yyyy" with day 5 and month 11 gives 1+1+2+1+4 = 9.
    const int ms = int(wallMsecs % msecsPerDay);
    qsizetype size = 0;
    for (const Token& t : tokens_) {
        switch (t.part) {
        case Part::Day:
            size += widthOf(lastDayOfMonth_, 1);
            break;
        case Part::Month:
            size += widthOf(lastMonth_, 1);
            break;
        case Part::Hour:
            size += widthOf(ms / 3600000, 1);
            break;
        case Part::Minute:
            size += widthOf(ms / 60000 % 60, 1);
            break;
        case Part::Second:
            size += widthOf(ms / 1000 % 60, 1);
            break;
        case Part::Literal:
            size += 1;
            break;
        case Part::Year4:
        case Part::Millis3:
            size += t.part == Part::Year4 ? 4 : 3;
            break;
        default:
            size += 2;
            break;
        }
    }
    return size;
}

// The date's fields are those directSize() has just worked out.
template <typename Char> void DateTimeFormat::write(std::int64_t wallMsecs, Char* out) const
{
    // Time of day in milliseconds. 45,296,789 writes hour 12, minute 34, second 56 and millisecond
    // 789.
    const int ms = int(wallMsecs % msecsPerDay);
    for (const Token& t : tokens_) {
        switch (t.part) {
        case Part::Literal:
            *out++ = Char(t.literal);
            break;
        case Part::Day:
        case Part::Day2:
            out = putNumber(out, lastDayOfMonth_, t.part == Part::Day ? 1 : 2);
            break;
        case Part::Month:
        case Part::Month2:
            out = putNumber(out, lastMonth_, t.part == Part::Month ? 1 : 2);
            break;
        case Part::Year2:
            // The last two digits, padded: a year ending in 07 writes "07".
            out = putNumber(out, lastYear_ % 100, 2);
            break;
        case Part::Year4:
            out = putNumber(out, lastYear_, 4);
            break;
        case Part::Hour:
        case Part::Hour2:
            out = putNumber(out, ms / 3600000, t.part == Part::Hour ? 1 : 2);
            break;
        case Part::Minute:
        case Part::Minute2:
            out = putNumber(out, ms / 60000 % 60, t.part == Part::Minute ? 1 : 2);
            break;
        case Part::Second:
        case Part::Second2:
            out = putNumber(out, ms / 1000 % 60, t.part == Part::Second ? 1 : 2);
            break;
        case Part::Millis3:
            // Padded to three digits: 5 milliseconds writes "005".
            out = putNumber(out, ms % 1000, 3);
            break;
        }
    }
}

QString DateTimeFormat::format(std::int64_t wallMsecs) const
{
    // -1 means either the format or this value needs Qt.
    const qsizetype size = directSize(wallMsecs);
    if (size < 0)
        return throughQt(wallMsecs);
    // The text is made at its final size and written in place.
    QString text(size, Qt::Uninitialized);
    // QChar holds one UTF-16 code unit, so its storage can be written as char16_t.
    write(wallMsecs, reinterpret_cast<char16_t*>(text.data()));
    return text;
}

void DateTimeFormat::appendUtf8(std::int64_t wallMsecs, std::string& out) const
{
    // A non-ASCII literal takes format() and then a UTF-8 conversion, since write() would cut the
    // literal to one byte.
    const qsizetype size = asciiLiterals_ ? directSize(wallMsecs) : -1;
    if (size < 0) {
        const QByteArray text = format(wallMsecs).toUtf8();
        out.append(text.constData(), std::size_t(text.size()));
        return;
    }
    const std::size_t at = out.size();
    // Grows the string by exactly the text's size and writes the text into that space.
    out.resize(at + std::size_t(size));
    write(wallMsecs, out.data() + at);
}

// QDate has no case here, so a declared column type never comes out as DateTime from it; typeOf()
// adds that for values only.
RowStore::Type RowStore::typeOfMeta(QMetaType type, Type otherwise)
{
    switch (type.id()) {
    case QMetaType::Bool:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return Type::Int;
    case QMetaType::Double:
    case QMetaType::Float:
        return Type::Real;
    case QMetaType::QDateTime:
        return Type::DateTime;
    case QMetaType::QString:
        return Type::Text;
    default:
        return otherwise;
    }
}

std::int64_t RowStore::wallClock(const QDateTime& dt)
{
    // Keeps the date and time as the QDateTime shows them and drops its zone: 12:34:56.789 adds
    // 45,296,789 to the day's Julian number × 86,400,000.
    return dt.date().toJulianDay() * msecsPerDay + dt.time().msecsSinceStartOfDay();
}

QDateTime RowStore::fromWallClock(std::int64_t msecs)
{
    // Inverse of wallClock for non-negative values, built without an explicit zone.
    return QDateTime(QDate::fromJulianDay(msecs / msecsPerDay),
                     QTime::fromMSecsSinceStartOfDay(int(msecs % msecsPerDay)));
}

bool RowStore::parseDateTime(const char* s, std::size_t size, std::int64_t* msecs)
{
    // Accepted lengths: 10 ("yyyy-MM-dd"), 16 (plus " HH:mm"), 19 (plus ":ss") and 23 (plus
    // ".zzz"), with a blank or 'T' before the time. Text with a zone suffix or six fraction digits
    // returns false, and store() then keeps the value as a variant.
    if (size != 10 && size != 16 && size != 19 && size != 23)
        return false;
    // ok collects every check and every digit read, and is tested once below.
    bool ok = s[4] == '-' && s[7] == '-';
    const int y = digits(s, 4, &ok);
    const int mo = digits(s + 5, 2, &ok);
    const int d = digits(s + 8, 2, &ok);
    int h = 0, mi = 0, sec = 0, ms = 0;
    if (size >= 16) {
        ok = ok && (s[10] == ' ' || s[10] == 'T') && s[13] == ':';
        h = digits(s + 11, 2, &ok);
        mi = digits(s + 14, 2, &ok);
    }
    if (size >= 19) {
        ok = ok && s[16] == ':';
        sec = digits(s + 17, 2, &ok);
    }
    if (size == 23) {
        ok = ok && s[19] == '.';
        ms = digits(s + 20, 3, &ok);
    }
    // The calendar's check written out: a million rows are read at a register's opening.
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // February gains one day in a leap year. The year 1900 is not a leap year (divisible by 100
    // but not by 400), so day 29 of its month 2 is refused.
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Hour 24 and second 60 are refused as well; the year's only upper bound is its four digits.
    if (!ok || y < 1 || mo < 1 || mo > 12 || d < 1 || d > days[mo - 1] + (mo == 2 && leap) || h > 23 ||
        mi > 59 || sec > 59)
        return false;
    // Julian day of a Gregorian date, integer arithmetic only.
    const std::int64_t a = (14 - mo) / 12;
    // a is 1 for January and February, so the year counts from March. Month 1 gives mm = 10 and
    // month 3 gives mm = 0. (153 * mm + 2) / 5 is then the days before the month, for example 31
    // for April (mm = 1).
    const std::int64_t yy = y + 4800 - a;
    const std::int64_t mm = mo + 12 * a - 3;
    // yy / 4 - yy / 100 + yy / 400 adds the Gregorian leap days, and -32045 moves the count onto
    // Julian day numbering.
    const std::int64_t jd = d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
    *msecs = jd * msecsPerDay + ((h * 60 + mi) * 60 + sec) * 1000 + ms;
    return true;
}

// The offset cache starts with all its slots empty.
RowStore::RowStore() : zoneHours_(zoneHourSlots) {}

RowStore::~RowStore() = default;

// Moves the old columns' cell and text blocks into the spare pools, so the next fill reuses them
// instead of allocating. It also empties the offset cache.
void RowStore::reset(int columnCount)
{
    for (Column& c : columns_) {
        for (auto& b : c.blocks)
            spareBlocks_.push_back(std::move(b));
        for (auto& t : c.text)
            spareText_.push_back(std::move(t));
    }
    columns_.clear();
    columns_.resize(std::size_t(columnCount));
    rows_ = 0;
    capacity_ = 0;
    zoneHours_.assign(zoneHourSlots, ZoneHour());
}

// Swapping with empty vectors gives the memory back, which clear() alone need not do.
void RowStore::release()
{
    reset(0);
    std::vector<std::unique_ptr<Block>>().swap(spareBlocks_);
    std::vector<TextBlock>().swap(spareText_);
    std::vector<Column>().swap(columns_);
}

// declared keeps the type given here while type may later turn into Variant.
void RowStore::setColumn(int col, const QString& name, Type type)
{
    Column& c = columns_[std::size_t(col)];
    c.name = name;
    c.type = type;
    c.declared = type;
}

// Copies the current type too, so a column that fell back to Variant in other starts as Variant
// here.
void RowStore::resetLike(const RowStore& other)
{
    reset(other.columnCount());
    for (std::size_t c = 0; c < columns_.size(); ++c) {
        columns_[c].name = other.columns_[c].name;
        columns_[c].type = other.columns_[c].type;
        columns_[c].declared = other.columns_[c].declared;
    }
}

void RowStore::swap(RowStore& other) noexcept
{
    std::swap(columns_, other.columns_);
    std::swap(rows_, other.rows_);
    std::swap(capacity_, other.capacity_);
    std::swap(spareBlocks_, other.spareBlocks_);
    std::swap(spareText_, other.spareText_);
    std::swap(zoneHours_, other.zoneHours_);
}

// When both columns have the same kind, the stored cell is copied directly: date-times keep their
// wall clock and texts their bytes, with no QVariant round trip. Otherwise the value goes through
// value() and appendVariant(), which may turn this column into Variant.
void RowStore::appendRowOf(const RowStore& from, int row)
{
    beginRow();
    for (int col = 0; col < columnCount(); ++col) {
        if (from.isNull(row, col)) {
            appendNull(col);
            continue;
        }
        const Type type = from.type(col);
        if (type == columns_[std::size_t(col)].type) {
            switch (type) {
            case Type::Int:
                appendInt(col, from.integer(row, col));
                // continue goes on to the next column; the Unknown and Variant cases leave the
                // switch and fall through to appendVariant.
                continue;
            case Type::DateTime:
                appendDateTime(col, from.wallMsecs(row, col));
                continue;
            case Type::Real:
                appendReal(col, from.real(row, col));
                continue;
            case Type::Text: {
                const std::string_view t = from.textOf(row, col);
                appendText(col, t.data(), t.size());
                continue;
            }
            case Type::Unknown:
            case Type::Variant:
                break;
            }
        }
        appendVariant(col, from.value(row, col));
    }
    finishRow();
}

void RowStore::grow()
{
    // Adds one block to every column, taking spare blocks first. Clearing the null bitmap leaves
    // every new row non-null until it is marked.
    for (Column& c : columns_) {
        if (spareBlocks_.empty()) {
            c.blocks.emplace_back(new Block); // cells are written before they are read
        } else {
            c.blocks.push_back(std::move(spareBlocks_.back()));
            spareBlocks_.pop_back();
        }
        std::memset(c.blocks.back()->nulls, 0, sizeof(Block::nulls));
    }
    capacity_ += blockRows;
}

void RowStore::newTextBlock(Column& c)
{
    if (spareText_.empty()) {
        c.text.emplace_back(new char[textBlockSize]);
    } else {
        c.text.push_back(std::move(spareText_.back()));
        spareText_.pop_back();
    }
    // The next text starts at the beginning of the new block.
    c.textUsed = 0;
}

void RowStore::markNull(Column& c, int row, bool null)
{
    // The block is chosen from the row's high bits and the 64-bit word from its place in the
    // block. Row 70 of a block uses word 1, bit 6.
    std::uint64_t& word =
        c.blocks[std::size_t(row) >> blockShift]->nulls[(std::size_t(row) & blockMask) >> 6];
    const std::uint64_t bit = std::uint64_t(1) << (row & 63);
    if (null)
        word |= bit;
    else
        word &= ~bit;
}

RowStore::Column& RowStore::prepare(int col, Type type)
{
    Column& c = columns_[std::size_t(col)];
    if (c.type == type)
        return c;
    if (c.type == Type::Unknown) {
        // Only NULLs so far, whose cells nobody reads.
        c.type = type;
        // One empty variant for each earlier row, so that a row's index in variants is its row
        // number.
        if (type == Type::Variant)
            c.variants.resize(std::size_t(rows_));
        return c;
    }
    if (c.type != Type::Variant)
        toVariant(c);
    return c;
}

// value() reads each cell using the column's old type, so c.type changes only after every row is
// read. Room is kept for the current row. The text blocks are freed rather than pooled, while the
// blocks stay because they hold the null bits.
void RowStore::toVariant(Column& c)
{
    // The cells of this column so far: the finished rows, and the current one once it is there.
    const int col = int(&c - columns_.data());
    std::vector<QVariant> variants;
    variants.reserve(std::size_t(rows_) + 1);
    for (int r = 0; r < rows_; ++r)
        variants.push_back(value(r, col));
    c.variants = std::move(variants);
    std::vector<TextBlock>().swap(c.text);
    c.textUsed = 0;
    c.type = Type::Variant;
}

void RowStore::appendNull(int col)
{
    Column& c = columns_[std::size_t(col)];
    // Writes at rows_, so the current row's block must already exist. A variant column also gets
    // an empty entry, which keeps variants aligned with the rows.
    cellRef(c, rows_) = 0;
    markNull(c, rows_, true);
    if (c.type == Type::Variant)
        c.variants.emplace_back();
}

void RowStore::appendReal(int col, double v)
{
    Column& c = columns_[std::size_t(col)];
    if (c.type == Type::Real)
        cellRef(c, rows_) = std::bit_cast<std::int64_t>(v);
    else
        appendOther(col, QVariant(v), Type::Real);
}

void RowStore::appendOther(int col, const QVariant& v, Type type)
{
    Column& c = columns_[std::size_t(col)];
    if (c.type == Type::Unknown) {
        // Only NULLs so far, whose cells nobody reads: the column takes this kind, unless the
        // value is a text too long for a cell.
        prepare(col, type == Type::Text && v.toString().toUtf8().size() > qsizetype(maxTextSize)
                         ? Type::Variant
                         : type);
    } else if (c.type != Type::Variant) {
        toVariant(c);
    }
    // For a Variant column, appendNull adds the entry that store() then overwrites.
    appendNull(col); // reserves the cell, then store() fills it
    store(c, rows_, v);
}

void RowStore::appendVariant(int col, const QVariant& v)
{
    if (v.isNull()) {
        appendNull(col);
        return;
    }
    Column& c = columns_[std::size_t(col)];
    // An untyped column takes the value's kind: a QDate gives DateTime, and an unmapped type gives
    // Variant.
    if (c.type == Type::Unknown)
        prepare(col, typeOf(v));
    appendNull(col); // reserves the cell, then store() fills it
    store(c, rows_, v);
}

// Appends a row of nulls and counts it at once, without finishRow().
void RowStore::addRow()
{
    beginRow();
    for (int col = 0; col < columnCount(); ++col)
        appendNull(col);
    ++rows_;
}

void RowStore::set(int row, int col, const QVariant& v)
{
    Column& c = columns_[std::size_t(col)];
    // A null value leaves an untyped column untyped.
    if (c.type == Type::Unknown && !v.isNull())
        prepare(col, typeOf(v));
    store(c, row, v);
}

void RowStore::store(Column& c, int row, const QVariant& v)
{
    if (v.isNull()) {
        markNull(c, row, true);
        return;
    }
    bool fits = false;
    switch (c.type) {
    case Type::Int: {
        bool ok = false;
        const qlonglong x = v.toLongLong(&ok);
        // Text becomes an integer only when it reads back the same. "042" converts to 42, but "42"
        // differs from "042", so the value falls back to a variant and keeps its zeros. A bool
        // counts as integral, is stored as 0 or 1, and reads back as an int.
        if (ok && (isIntegral(v) || QVariant(x).toString() == v.toString())) {
            cellRef(c, row) = x;
            fits = true;
        }
        break;
    }
    case Type::Real: {
        bool ok = false;
        const double x = v.toDouble(&ok);
        // Numeric text such as "1.5" is refused, so a Real column never takes text.
        if (ok && typeOf(v) != Type::Text) {
            cellRef(c, row) = std::bit_cast<std::int64_t>(x);
            fits = true;
        }
        break;
    }
    case Type::DateTime: {
        std::int64_t msecs = 0;
        if (v.metaType().id() == QMetaType::QDateTime && v.toDateTime().isValid()) {
            cellRef(c, row) = wallClock(v.toDateTime());
            fits = true;
        } else if (v.metaType().id() == QMetaType::QDate && v.toDate().isValid()) {
            // A plain date is stored as midnight of that day.
            cellRef(c, row) = v.toDate().toJulianDay() * msecsPerDay;
            fits = true;
        } else if (v.metaType().id() == QMetaType::QString) {
            const QByteArray utf8 = v.toString().toUtf8();
            // Only text in the forms parseDateTime accepts fits; any other text turns the column
            // into Variant.
            if (parseDateTime(utf8.constData(), std::size_t(utf8.size()), &msecs)) {
                cellRef(c, row) = msecs;
                fits = true;
            }
        }
        break;
    }
    case Type::Text: {
        const QByteArray utf8 = v.toString().toUtf8();
        // Text longer than maxTextSize bytes of UTF-8 does not fit a cell.
        if (std::size_t(utf8.size()) <= maxTextSize) {
            cellRef(c, row) = std::int64_t(storeText(c, utf8.constData(), std::size_t(utf8.size())));
            fits = true;
        }
        break;
    }
    case Type::Variant:
        c.variants[std::size_t(row)] = v;
        fits = true;
        break;
    case Type::Unknown:
        break;
    }
    // A value this kind cannot hold turns the whole column into Variant. The resize covers a row
    // that toVariant() did not reach.
    if (!fits) {
        // The row's old value is read while converting; it is not this value.
        markNull(c, row, true);
        toVariant(c);
        if (c.variants.size() <= std::size_t(row))
            c.variants.resize(std::size_t(row) + 1);
        c.variants[std::size_t(row)] = v;
    }
    // Every path that stored a value ends here, clearing the null bit.
    markNull(c, row, false);
}

double RowStore::real(int row, int col) const
{
    return std::bit_cast<double>(cell(row, col));
}

QVariant RowStore::value(int row, int col) const
{
    if (isNull(row, col))
        return QVariant();
    const Column& c = columns_[std::size_t(col)];
    switch (c.type) {
    case Type::Int: {
        const std::int64_t v = cell(row, col);
        // Values within int's range come back as int, larger ones as qlonglong.
        if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())
            return QVariant(int(v));
        return QVariant(qlonglong(v));
    }
    case Type::Real:
        return QVariant(real(row, col));
    case Type::DateTime:
        return QVariant(localDateTime(cell(row, col)));
    case Type::Text: {
        // Moved into the variant rather than shared with it: loops read texts by the thousand.
        const std::string_view t = textOf(row, col);
        QString text = QString::fromUtf8(t.data(), qsizetype(t.size()));
        QVariant v(QMetaType::fromType<QString>());
        static_cast<QString*>(v.data())->swap(text);
        return v;
    }
    case Type::Variant:
        return c.variants[std::size_t(row)];
    case Type::Unknown:
        break;
    }
    return QVariant();
}

QString RowStore::displayText(int row, int col, const DateTimeFormat& format) const
{
    if (isNull(row, col))
        return QString();
    const Column& c = columns_[std::size_t(col)];
    switch (c.type) {
    case Type::Int:
        // Integers print in plain decimal.
        return QString::number(cell(row, col));
    case Type::Real:
        // 15 significant digits show 0.1 as "0.1" rather than its full binary expansion.
        return QString::number(real(row, col), 'g', 15);
    case Type::DateTime:
        return format.format(cell(row, col));
    case Type::Text: {
        const std::string_view t = textOf(row, col);
        return QString::fromUtf8(t.data(), qsizetype(t.size()));
    }
    case Type::Variant:
    case Type::Unknown:
        break;
    }
    // Variant columns, and anything unmatched, are shown through the value's own toString().
    return value(row, col).toString();
}

QDateTime RowStore::localDateTime(std::int64_t wallMsecs) const
{
    // The cache keeps one UTC offset per wall-clock hour, in slot hour modulo 64; another hour
    // that shares the slot replaces it.
    const std::int64_t hour = wallMsecs / msecsPerHour;
    ZoneHour& z = zoneHours_[std::size_t(hour) % zoneHours_.size()];
    if (z.hour != hour) {
        const QDateTime start = fromWallClock(hour * msecsPerHour);
        z.hour = hour;
        z.usable = start.isValid();
        if (z.usable)
            z.offset = hour * msecsPerHour - unixEpochWall - start.toMSecsSinceEpoch();
    }
    if (z.usable) {
        const QDateTime dt =
            QDateTime::fromMSecsSinceEpoch(wallMsecs - unixEpochWall - z.offset, Qt::LocalTime);
        // The result is kept only if it shows the same date and time. A time whose hour changes
        // offset partway through fails this check and is left to Qt through fromWallClock.
        if (dt.time().msecsSinceStartOfDay() == wallMsecs % msecsPerDay &&
            dt.date().toJulianDay() == wallMsecs / msecsPerDay)
            return dt;
    }
    return fromWallClock(wallMsecs);
}

} // namespace kalm::db::detail
