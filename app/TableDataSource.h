// The table model between a table view and MainCtrl: it asks the controller
// for the number of rows and for every cell, the way a table view asks its
// data source. The column identifiers come from the view's
// "columnIdentifiers" property (set in the interface file), the header
// titles from its "columnTitles" property. A cell's accessible text is its
// value; its accessible description is the view's "rowDescription"
// property with the row's number and the row count.
#pragma once

#include <QAbstractTableModel>
#include <string>

class MainCtrl;
class QTableView;

// One column of a table view, as the data source sees it.
struct TableColumn {
    std::string identifier;
};

class TableDataSource : public QAbstractTableModel {
    Q_OBJECT

  public:
    TableDataSource(MainCtrl* dataSource, QTableView* tableView);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // Makes the view ask the data source again.
    void reloadData();

  private:
    MainCtrl* m_dataSource;
    QTableView* m_tableView;
};
