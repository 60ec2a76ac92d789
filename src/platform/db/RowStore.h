#pragma once

// Internal to the data layer: the rows of a data set, held column by column in typed cells
// (a million parcels in about a hundred megabytes, instead of a QVariant per cell).

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kalm::db::detail {

// A display format of date-times in Qt's notation ("dd-MM-yyyy  HH:mm"), written straight
// from wall-clock milliseconds when it uses only day, month, year, hour, minute, second and
// millisecond fields; any other format goes through QDateTime.
class DateTimeFormat
{
public:
    DateTimeFormat() = default;
    explicit DateTimeFormat(const QString& format);
    const QString& text() const { return format_; }
    QString format(std::int64_t wallMsecs) const;
    // The same text in UTF-8, added to the end of `out` (written in place when the format
    // is direct and its literals are ASCII).
    void appendUtf8(std::int64_t wallMsecs, std::string& out) const;

private:
    QString throughQt(std::int64_t wallMsecs) const;
    // The size of the direct text of `wallMsecs`, -1 when it takes Qt's way; `write` puts it
    // at `out` afterwards.
    qsizetype directSize(std::int64_t wallMsecs) const;
    template <typename Char> void write(std::int64_t wallMsecs, Char* out) const;
    enum class Part : std::uint8_t {
        Literal,
        Day,
        Day2,
        Month,
        Month2,
        Year2,
        Year4,
        Hour,
        Hour2,
        Minute,
        Minute2,
        Second,
        Second2,
        Millis3
    };
    struct Token {
        Part part;
        char16_t literal;
    };
    QString format_;
    std::vector<Token> tokens_;
    bool direct_ = false;
    bool asciiLiterals_ = true;
    qsizetype fixedSize_ = -1; // the size of every text, when no field has a varying width
    // The date of the day formatted last: a register's rows come a few hundred to a day.
    mutable std::int64_t lastDay_ = -1;
    mutable int lastYear_ = 0, lastMonth_ = 0, lastDayOfMonth_ = 0;
};

class RowStore
{
public:
    enum class Type : std::uint8_t { Unknown, Int, Real, DateTime, Text, Variant };

    // The column type that holds values of a Qt type; `otherwise` for any type without one.
    static Type typeOfMeta(QMetaType type, Type otherwise);

    // Wall-clock date-times count msecs from the start of Julian day 0, so no time zone is
    // consulted while rows are loaded or shown.
    static std::int64_t wallClock(const QDateTime& dt);
    static QDateTime fromWallClock(std::int64_t msecs);
    // "yyyy-MM-dd", "yyyy-MM-dd HH:mm", "...:ss" or "...:ss.zzz" (a "T" may stand for the blank).
    static bool parseDateTime(const char* s, std::size_t size, std::int64_t* msecs);
    static constexpr std::int64_t unixEpochWall = 2440588LL * 86400000; // 1970-01-01 00:00

    RowStore();
    ~RowStore();
    RowStore(const RowStore&) = delete;
    RowStore& operator=(const RowStore&) = delete;

    // Empties the store for `columnCount` new columns. The blocks of cells stay with the store
    // for the next rows, so that reopening a large data set does not fault its memory in again.
    void reset(int columnCount);
    // Empties the store and gives its memory back.
    void release();
    void setColumn(int col, const QString& name, Type type);
    // Empties the store for the columns of `other`, named and typed as they are there.
    void resetLike(const RowStore& other);
    // Exchanges the rows (and kept memory) of two stores.
    void swap(RowStore& other) noexcept;
    int columnCount() const { return int(columns_.size()); }
    int rowCount() const { return rows_; }
    Type type(int col) const { return columns_[std::size_t(col)].type; }
    // The type given by setColumn(), whatever the values turned the column into since.
    Type declaredType(int col) const { return columns_[std::size_t(col)].declared; }

    // Loading, row by row: beginRow(), one call per cell, then finishRow().
    void beginRow()
    {
        if (std::size_t(rows_) == capacity_)
            grow();
    }
    void appendNull(int col);
    void appendInt(int col, std::int64_t v)
    {
        Column& c = columns_[std::size_t(col)];
        if (c.type == Type::Int)
            cellRef(c, rows_) = v; // a new cell: its NULL bit is clear already
        else
            appendOther(col, QVariant(qlonglong(v)), Type::Int);
    }
    void appendReal(int col, double v);
    void appendText(int col, const char* utf8, std::size_t size)
    {
        Column& c = columns_[std::size_t(col)];
        if (c.type == Type::Text && size <= maxTextSize)
            cellRef(c, rows_) = std::int64_t(storeText(c, utf8, size));
        else
            appendOther(col, QVariant(QString::fromUtf8(utf8, qsizetype(size))), Type::Text);
    }
    void appendDateTime(int col, std::int64_t wallMsecs)
    {
        Column& c = columns_[std::size_t(col)];
        if (c.type == Type::DateTime)
            cellRef(c, rows_) = wallMsecs;
        else
            appendOther(col, QVariant(fromWallClock(wallMsecs)), Type::DateTime);
    }
    void appendVariant(int col, const QVariant& v);
    void finishRow() { ++rows_; }
    // Adds a copy of row `row` of `from`, a store of the same columns, at the end: typed cells
    // of a column of the same type are copied as they are, any other value as a QVariant.
    void appendRowOf(const RowStore& from, int row);

    // Adds a row of NULLs at the end.
    void addRow();
    void set(int row, int col, const QVariant& v);

    bool isNull(int row, int col) const
    {
        const Block& b = *columns_[std::size_t(col)].blocks[std::size_t(row) >> blockShift];
        const std::size_t i = std::size_t(row) & blockMask;
        return (b.nulls[i >> 6] >> (i & 63)) & 1u;
    }
    QVariant value(int row, int col) const;
    // Typed reads of a non-NULL cell of a column of that type.
    std::int64_t integer(int row, int col) const { return cell(row, col); }
    double real(int row, int col) const;
    std::int64_t wallMsecs(int row, int col) const { return cell(row, col); }
    std::string_view textOf(int row, int col) const
    {
        const Column& c = columns_[std::size_t(col)];
        const std::uint64_t packed = std::uint64_t(cell(row, col));
        return std::string_view(c.text[packed >> 40].get() + ((packed >> 20) & 0xFFFFF), packed & 0xFFFFF);
    }
    const QVariant& variant(int row, int col) const
    {
        return columns_[std::size_t(col)].variants[std::size_t(row)];
    }
    // A value as a grid shows it (empty for NULL); date-times in `format`.
    QString displayText(int row, int col, const DateTimeFormat& format) const;

private:
    static constexpr int blockShift = 16;
    static constexpr std::size_t blockRows = std::size_t(1) << blockShift;
    static constexpr std::size_t blockMask = blockRows - 1;
    static constexpr std::size_t textBlockSize = std::size_t(1) << 20;
    static constexpr std::size_t maxTextSize = textBlockSize - 1;
    // 64K cells of one column: Int, DateTime and Text cells (Text: text block << 40 | offset
    // << 20 | size), Real cells as their bits; a NULL bit per cell.
    struct Block {
        std::int64_t cells[blockRows];
        std::uint64_t nulls[blockRows / 64];
    };
    using TextBlock = std::unique_ptr<char[]>;
    struct Column {
        QString name;
        Type type = Type::Unknown;
        Type declared = Type::Unknown;
        std::vector<std::unique_ptr<Block>> blocks;
        std::vector<TextBlock> text; // UTF-8 of every Text value; none spans two blocks
        std::size_t textUsed = 0;    // bytes used of the last text block
        std::vector<QVariant> variants;
    };

    std::int64_t cell(int row, int col) const
    {
        return columns_[std::size_t(col)]
            .blocks[std::size_t(row) >> blockShift]
            ->cells[std::size_t(row) & blockMask];
    }
    std::int64_t& cellRef(Column& c, int row)
    {
        return c.blocks[std::size_t(row) >> blockShift]->cells[std::size_t(row) & blockMask];
    }
    // Room for the next block of rows in every column, from the kept blocks first.
    void grow();
    // A value of a kind the column does not hold yet (or a text too long for a cell).
    void appendOther(int col, const QVariant& v, Type type);
    std::uint64_t storeText(Column& c, const char* utf8, std::size_t size)
    {
        // A full block takes nothing more, not even an empty text: its offset would be the
        // block's size, which the cell's 20 bits of offset cannot hold.
        if (c.text.empty() || c.textUsed + size > textBlockSize || c.textUsed == textBlockSize)
            newTextBlock(c);
        const std::uint64_t packed =
            std::uint64_t(c.text.size() - 1) << 40 | std::uint64_t(c.textUsed) << 20 | size;
        if (size > 0)
            std::memcpy(c.text.back().get() + c.textUsed, utf8, size);
        c.textUsed += size;
        return packed;
    }
    void newTextBlock(Column& c);
    void markNull(Column& c, int row, bool null);
    // Makes the column able to take a value of `type`, widening it to QVariant cells when the
    // kinds disagree (SQLite lets any cell hold anything).
    Column& prepare(int col, Type type);
    void toVariant(Column& c);
    void store(Column& c, int row, const QVariant& v);
    // A wall-clock time as local time. From UTC msecs it is one localtime() call instead of
    // mktime()'s search; the UTC offset of each wall-clock hour is kept (direct-mapped) and the
    // result is checked against the wall clock, so the hours around a summer-time change take
    // the slow way.
    QDateTime localDateTime(std::int64_t wallMsecs) const;

    std::vector<Column> columns_;
    int rows_ = 0;
    std::size_t capacity_ = 0; // rows that the columns' blocks hold
    std::vector<std::unique_ptr<Block>> spareBlocks_;
    std::vector<TextBlock> spareText_;
    struct ZoneHour {
        std::int64_t hour = -1;
        std::int64_t offset = 0;
        bool usable = false;
    };
    mutable std::vector<ZoneHour> zoneHours_;
};

} // namespace kalm::db::detail
