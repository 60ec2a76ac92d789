#include "platform/db/RowStore.h"

#include <limits>

namespace kalm::db::detail {

namespace {

constexpr std::int64_t msecsPerDay = 86400000;
constexpr std::int64_t msecsPerHour = 3600000;
// Wall-clock msecs of 1970-01-01 00:00 (Julian day 2440588).
constexpr std::int64_t unixEpochWall = 2440588LL * msecsPerDay;
constexpr std::size_t maxTextSize = 0xFFFFFF;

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

} // namespace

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
    return dt.date().toJulianDay() * msecsPerDay + dt.time().msecsSinceStartOfDay();
}

QDateTime RowStore::fromWallClock(std::int64_t msecs)
{
    return QDateTime(QDate::fromJulianDay(msecs / msecsPerDay),
                     QTime::fromMSecsSinceStartOfDay(int(msecs % msecsPerDay)));
}

QDateTime RowStore::localDateTime(std::int64_t wallMsecs) const
{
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
        if (dt.time().msecsSinceStartOfDay() == wallMsecs % msecsPerDay &&
            dt.date().toJulianDay() == wallMsecs / msecsPerDay)
            return dt;
    }
    return fromWallClock(wallMsecs);
}

bool RowStore::parseDateTime(const char* s, std::size_t size, std::int64_t* msecs)
{
    if (size != 10 && size != 16 && size != 19 && size != 23)
        return false;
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
    if (!ok || !QDate::isValid(y, mo, d) || h > 23 || mi > 59 || sec > 59)
        return false;
    // Julian day of a Gregorian date, integer arithmetic only.
    const std::int64_t a = (14 - mo) / 12;
    const std::int64_t yy = y + 4800 - a;
    const std::int64_t mm = mo + 12 * a - 3;
    const std::int64_t jd = d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
    *msecs = jd * msecsPerDay + ((h * 60 + mi) * 60 + sec) * 1000 + ms;
    return true;
}

void RowStore::reset(int columnCount)
{
    zoneHours_.fill(ZoneHour());
    std::vector<Column>().swap(columns_);
    columns_.resize(std::size_t(columnCount));
    rows_ = 0;
}

void RowStore::setColumn(int col, const QString& name, Type type)
{
    Column& c = columns_[std::size_t(col)];
    c.name = name;
    c.type = type;
    c.declared = type;
}

void RowStore::markNull(Column& c, int row, bool null)
{
    const std::size_t word = std::size_t(row) >> 6;
    if (word >= c.nulls.size())
        c.nulls.resize(word + 1, 0);
    const std::uint64_t bit = std::uint64_t(1) << (row & 63);
    if (null)
        c.nulls[word] |= bit;
    else
        c.nulls[word] &= ~bit;
}

RowStore::Column& RowStore::prepare(int col, Type type, int row)
{
    Column& c = columns_[std::size_t(col)];
    if (c.type == type)
        return c;
    if (c.type == Type::Unknown) {
        c.type = type;
        switch (type) {
        case Type::Int:
        case Type::DateTime:
        case Type::Text:
            c.ints.assign(std::size_t(row), 0);
            break;
        case Type::Real:
            c.reals.assign(std::size_t(row), 0.0);
            break;
        case Type::Variant:
            c.variants.assign(std::size_t(row), QVariant());
            break;
        case Type::Unknown:
            break;
        }
        return c;
    }
    if (c.type != Type::Variant)
        toVariant(c);
    return c;
}

void RowStore::toVariant(Column& c)
{
    const std::size_t n = c.type == Type::Real ? c.reals.size() : c.ints.size();
    std::vector<QVariant> variants(n);
    const int col = int(&c - columns_.data());
    for (std::size_t r = 0; r < n; ++r)
        variants[r] = value(int(r), col);
    c.variants = std::move(variants);
    std::vector<std::int64_t>().swap(c.ints);
    std::vector<double>().swap(c.reals);
    std::string().swap(c.text);
    c.type = Type::Variant;
}

void RowStore::appendNull(int col)
{
    Column& c = columns_[std::size_t(col)];
    markNull(c, rows_, true);
    switch (c.type) {
    case Type::Int:
    case Type::DateTime:
    case Type::Text:
        c.ints.push_back(0);
        break;
    case Type::Real:
        c.reals.push_back(0.0);
        break;
    case Type::Variant:
        c.variants.emplace_back();
        break;
    case Type::Unknown:
        break;
    }
}

void RowStore::appendInt(int col, std::int64_t v)
{
    Column& c = prepare(col, Type::Int, rows_);
    markNull(c, rows_, false);
    if (c.type == Type::Int)
        c.ints.push_back(v);
    else
        c.variants.emplace_back(qlonglong(v));
}

void RowStore::appendReal(int col, double v)
{
    Column& c = prepare(col, Type::Real, rows_);
    markNull(c, rows_, false);
    if (c.type == Type::Real)
        c.reals.push_back(v);
    else
        c.variants.emplace_back(v);
}

void RowStore::appendText(int col, const char* utf8, std::size_t size)
{
    Column& c = prepare(col, size <= maxTextSize ? Type::Text : Type::Variant, rows_);
    markNull(c, rows_, false);
    if (c.type == Type::Text) {
        c.ints.push_back(std::int64_t(c.text.size()) << 24 | std::int64_t(size));
        c.text.append(utf8, size);
    } else {
        c.variants.emplace_back(QString::fromUtf8(utf8, qsizetype(size)));
    }
}

void RowStore::appendDateTime(int col, std::int64_t wallMsecs)
{
    Column& c = prepare(col, Type::DateTime, rows_);
    markNull(c, rows_, false);
    if (c.type == Type::DateTime)
        c.ints.push_back(wallMsecs);
    else
        c.variants.emplace_back(fromWallClock(wallMsecs));
}

void RowStore::appendVariant(int col, const QVariant& v)
{
    if (v.isNull()) {
        appendNull(col);
        return;
    }
    Column& c = columns_[std::size_t(col)];
    if (c.type == Type::Unknown)
        prepare(col, typeOf(v), rows_);
    switch (c.type) {
    case Type::Int:
    case Type::Real:
    case Type::DateTime:
    case Type::Text:
    case Type::Variant:
        appendNull(col); // reserves the cell, then store() fills it
        store(c, rows_, v);
        break;
    case Type::Unknown:
        break;
    }
}

void RowStore::addRow()
{
    for (int col = 0; col < columnCount(); ++col)
        appendNull(col);
    ++rows_;
}

void RowStore::set(int row, int col, const QVariant& v)
{
    Column& c = columns_[std::size_t(col)];
    if (c.type == Type::Unknown && !v.isNull())
        prepare(col, typeOf(v), rows_);
    store(c, row, v);
}

void RowStore::store(Column& c, int row, const QVariant& v)
{
    const std::size_t r = std::size_t(row);
    if (v.isNull()) {
        markNull(c, row, true);
        return;
    }
    bool fits = false;
    switch (c.type) {
    case Type::Int: {
        bool ok = false;
        const qlonglong x = v.toLongLong(&ok);
        if (ok && (isIntegral(v) || QVariant(x).toString() == v.toString())) {
            c.ints[r] = x;
            fits = true;
        }
        break;
    }
    case Type::Real: {
        bool ok = false;
        const double x = v.toDouble(&ok);
        if (ok && typeOf(v) != Type::Text) {
            c.reals[r] = x;
            fits = true;
        }
        break;
    }
    case Type::DateTime: {
        std::int64_t msecs = 0;
        if (v.metaType().id() == QMetaType::QDateTime && v.toDateTime().isValid()) {
            c.ints[r] = wallClock(v.toDateTime());
            fits = true;
        } else if (v.metaType().id() == QMetaType::QDate && v.toDate().isValid()) {
            c.ints[r] = v.toDate().toJulianDay() * msecsPerDay;
            fits = true;
        } else if (v.metaType().id() == QMetaType::QString) {
            const QByteArray utf8 = v.toString().toUtf8();
            if (parseDateTime(utf8.constData(), std::size_t(utf8.size()), &msecs)) {
                c.ints[r] = msecs;
                fits = true;
            }
        }
        break;
    }
    case Type::Text: {
        const QByteArray utf8 = v.toString().toUtf8();
        if (std::size_t(utf8.size()) <= maxTextSize) {
            c.ints[r] = std::int64_t(c.text.size()) << 24 | std::int64_t(utf8.size());
            c.text.append(utf8.constData(), std::size_t(utf8.size()));
            fits = true;
        }
        break;
    }
    case Type::Variant:
        c.variants[r] = v;
        fits = true;
        break;
    case Type::Unknown:
        break;
    }
    if (!fits) {
        toVariant(c);
        c.variants[r] = v;
    }
    markNull(c, row, false);
}

QVariant RowStore::value(int row, int col) const
{
    if (isNull(row, col))
        return QVariant();
    const Column& c = columns_[std::size_t(col)];
    const std::size_t r = std::size_t(row);
    switch (c.type) {
    case Type::Int: {
        const std::int64_t v = c.ints[r];
        if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())
            return QVariant(int(v));
        return QVariant(qlonglong(v));
    }
    case Type::Real:
        return QVariant(c.reals[r]);
    case Type::DateTime:
        return QVariant(localDateTime(c.ints[r]));
    case Type::Text: {
        const std::string_view t = textOf(row, col);
        return QVariant(QString::fromUtf8(t.data(), qsizetype(t.size())));
    }
    case Type::Variant:
        return c.variants[r];
    case Type::Unknown:
        break;
    }
    return QVariant();
}

} // namespace kalm::db::detail
