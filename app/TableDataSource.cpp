/*
 * Answers the view's model calls without storing any rows: row counts and cell values are fetched
 * from the controller at each call, while columns, header titles and the description pattern come
 * from dynamic properties of the view. Nothing here notices a change in the controller's data, so
 * reloadData() has to follow one.
 */
#include "app/TableDataSource.h"

#include <QStringList>
#include <QTableView>

#include "app/MainCtrl.h"

// The view is also the QObject parent and so deletes this model; the controller is only pointed to
// and must outlive its use here.
TableDataSource::TableDataSource(MainCtrl* dataSource, QTableView* tableView)
    : QAbstractTableModel(tableView), m_dataSource(dataSource), m_tableView(tableView) {}

int TableDataSource::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells of a table have no children.
    if (parent.isValid()) {
        return 0;
    }
    const int32_t rows = m_dataSource->numberOfRowsInTableView(m_tableView);
    return rows > 0 ? rows : 0;
}

int TableDataSource::columnCount(const QModelIndex& parent) const {
    if (parent.isValid()) {
        return 0;
    }
    return static_cast<int>(m_tableView->property("columnIdentifiers").toStringList().size());
}

QVariant TableDataSource::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::AccessibleTextRole &&
        role != Qt::AccessibleDescriptionRole) {
        return QVariant();
    }
    const QStringList identifiers = m_tableView->property("columnIdentifiers").toStringList();
    // Tested before identifiers.at(), which needs an index within the list.
    if (!index.isValid() || index.column() >= identifiers.size()) {
        return QVariant();
    }
    if (role == Qt::AccessibleDescriptionRole) {
        // Which row of how many, for a screen reader: "%1" the row's number,
        // "%2" the count.
        return m_tableView->property("rowDescription")
            .toString()
            .arg(index.row() + 1)
            .arg(rowCount());
    }
    const TableColumn column{identifiers.at(index.column()).toStdString()};
    const std::optional<std::string> value =
        m_dataSource->tableViewObjectValueForTableColumnRow(m_tableView, column, index.row());
    if (!value) {
        return QVariant();
    }
    return QString::fromStdString(*value);
}

QVariant TableDataSource::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QVariant();
    }
    const QStringList titles = m_tableView->property("columnTitles").toStringList();
    if (section < 0 || section >= titles.size()) {
        return QVariant();
    }
    return titles.at(section);
}

void TableDataSource::reloadData() {
    // The reset encloses no change because the model holds no data; its signals alone make the
    // view query everything again.
    beginResetModel();
    endResetModel();
}
