#pragma once

// Internal to the data layer: the rows of a data set, held column by column in typed arrays
// (a million parcels fit in well under a hundred megabytes, instead of a QVariant per cell).

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kalm::db::detail {

class RowStore
{
public:
    enum class Type : std::uint8_t { Unknown, Int, Real, DateTime, Text, Variant };

    // The column type that holds values of a Qt type; `otherwise` for any type without one.
    static Type typeOfMeta(QMetaType type, Type otherwise);

    struct Column {
        QString name;
        Type type = Type::Unknown;
        Type declared = Type::Unknown;
        std::vector<std::int64_t>
            ints; // Int: the value; DateTime: wall-clock msecs; Text: offset << 24 | size
        std::vector<double> reals;
        std::vector<QVariant> variants;
        std::vector<std::uint64_t> nulls; // bit set: NULL
        std::string text;                 // UTF-8 of every Text value, one after another
    };

    // Wall-clock date-times count msecs from the start of Julian day 0, so no time zone is
    // consulted while rows are loaded.
    static std::int64_t wallClock(const QDateTime& dt);
    static QDateTime fromWallClock(std::int64_t msecs);
    // "yyyy-MM-dd", "yyyy-MM-dd HH:mm", "...:ss" or "...:ss.zzz" (a "T" may stand for the blank).
    static bool parseDateTime(const char* s, std::size_t size, std::int64_t* msecs);

    void reset(int columnCount);
    void setColumn(int col, const QString& name, Type type);
    int columnCount() const { return int(columns_.size()); }
    int rowCount() const { return rows_; }
    const Column& column(int col) const { return columns_[std::size_t(col)]; }
    // The type given by setColumn(), whatever the values turned the column into since.
    Type declaredType(int col) const { return columns_[std::size_t(col)].declared; }

    // Loading: one call per cell, row by row, then finishRow().
    void appendNull(int col);
    void appendInt(int col, std::int64_t v);
    void appendReal(int col, double v);
    void appendText(int col, const char* utf8, std::size_t size);
    void appendDateTime(int col, std::int64_t wallMsecs);
    void appendVariant(int col, const QVariant& v);
    void finishRow() { ++rows_; }

    // Adds a row of NULLs at the end.
    void addRow();
    void set(int row, int col, const QVariant& v);

    bool isNull(int row, int col) const
    {
        const Column& c = columns_[std::size_t(col)];
        return (c.nulls[std::size_t(row) >> 6] >> (row & 63)) & 1u;
    }
    QVariant value(int row, int col) const;
    // The UTF-8 bytes of a Text cell.
    std::string_view textOf(int row, int col) const
    {
        const Column& c = columns_[std::size_t(col)];
        const std::int64_t packed = c.ints[std::size_t(row)];
        return std::string_view(c.text.data() + (packed >> 24), std::size_t(packed & 0xFFFFFF));
    }

private:
    // A wall-clock time as local time. Building a local QDateTime from its date and time asks
    // the C library's mktime(), which searches; from UTC msecs it is one localtime() call. The
    // UTC offset of each wall-clock hour is kept (direct-mapped), and the result is checked
    // against the wall clock, so the hours around a summer-time change take the slow way.
    QDateTime localDateTime(std::int64_t wallMsecs) const;
    struct ZoneHour {
        std::int64_t hour = -1;
        std::int64_t offset = 0;
        bool usable = false;
    };
    mutable std::array<ZoneHour, 64> zoneHours_{};

    void markNull(Column& c, int row, bool null);
    // Makes the column able to take a value of `type` at row `row`, widening it to QVariant
    // cells when the kinds disagree (SQLite lets any cell hold anything).
    Column& prepare(int col, Type type, int row);
    void toVariant(Column& c);
    void store(Column& c, int row, const QVariant& v);

    std::vector<Column> columns_;
    int rows_ = 0;
};

} // namespace kalm::db::detail
