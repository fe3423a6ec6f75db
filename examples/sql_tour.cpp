// SQL through the query component: tables and an index made with CREATE, rows written in a
// transaction, a parameter, a join with grouping, a sub-select, an update, a delete, a change of
// structure and a union. The README's SQL tour shows these statements; this program runs them.
//
//   sql_tour [database directory]      (default: ./norvik-sql-tour)
//
// The tables are made anew on every run. The program prints every statement and the rows of
// every SELECT, and exits with 0 when each gave what it should, 1 otherwise.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/components/database_component.h"
#include "engine/components/query_component.h"
#include "engine/library/engine_errors.h"
#include "platform/data/component.h"
#include "platform/data/field.h"

using namespace norvik;

namespace {

using TRows = std::vector<std::string>;

// Runs one statement (or several separated by ";"): prints it and, for a SELECT, its rows,
// each row's columns joined by " | ". Returns the rows.
TRows Run(TNORVIKQuery& query, const std::string& sql) {
  std::printf("\n%s\n", sql.c_str());
  query.Close();
  query.SetSQLText(sql);
  if (sql.rfind("SELECT", 0) != 0) {
    query.ExecSQL();
    return {};
  }
  query.Open();
  TRows rows;
  for (query.First(); !query.GetEOF(); query.Next()) {
    std::string row;
    for (int i = 0; i < query.Fields().Count(); ++i)
      row += (i ? " | " : "") + query.Fields()[i]->AsString();
    std::printf("  %s\n", row.c_str());
    rows.push_back(row);
  }
  return rows;
}

bool Check(const TRows& rows, const TRows& expected, const char* what) {
  if (rows == expected) return true;
  std::printf("FAILED: %s\n", what);
  return false;
}

bool Tour(TNORVIKQuery& query) {
  bool ok = true;
  Run(query, "DROP TABLE IF EXISTS Orders");
  Run(query, "DROP TABLE IF EXISTS Customers");
  Run(query,
      "CREATE TABLE Customers (Id AUTOINC, Name VARCHAR(40) NOT NULL, City VARCHAR(30), "
      "PRIMARY KEY (Id))");
  Run(query, "CREATE INDEX ByCity ON Customers (City)");
  Run(query,
      "CREATE TABLE Orders (Id AUTOINC, Customer INTEGER, Amount DECIMAL(10,2), "
      "PRIMARY KEY (Id))");

  // One transaction: every row or none.
  Run(query,
      "START TRANSACTION;\n"
      "INSERT INTO Customers (Name, City) VALUES ('Laleh', 'Tabriz');\n"
      "INSERT INTO Customers (Name, City) VALUES ('Kaveh', 'Shiraz');\n"
      "INSERT INTO Customers (Name, City) VALUES ('Nasrin', 'Tabriz');\n"
      "INSERT INTO Orders (Customer, Amount) VALUES (1, 120.50);\n"
      "INSERT INTO Orders (Customer, Amount) VALUES (1, 30);\n"
      "INSERT INTO Orders (Customer, Amount) VALUES (2, 75.25);\n"
      "INSERT INTO Orders (Customer, Amount) VALUES (3, 12);\n"
      "COMMIT");

  // A parameter: ":city" is bound before the query runs.
  const std::string byCity = "SELECT Name FROM Customers WHERE City = :city ORDER BY Name";
  query.Close();
  query.SetSQLText(byCity);
  query.ParamByName("city")->SetAsString("Tabriz");
  std::printf("\n%s   (city = 'Tabriz')\n", byCity.c_str());
  query.Open();
  TRows names;
  for (query.First(); !query.GetEOF(); query.Next()) {
    names.push_back(query.FieldByName("Name")->AsString());
    std::printf("  %s\n", names.back().c_str());
  }
  ok &= Check(names, {"Laleh", "Nasrin"}, "customers in Tabriz");

  ok &= Check(Run(query,
                  "SELECT c.Name, COUNT(*) AS Orders, SUM(o.Amount) AS Total "
                  "FROM Customers c INNER JOIN Orders o ON o.Customer = c.Id "
                  "GROUP BY c.Name ORDER BY Total DESC"),
              {"Laleh | 2 | 150.5", "Kaveh | 1 | 75.25", "Nasrin | 1 | 12"}, "totals");
  ok &= Check(Run(query, "SELECT Id, Amount FROM Orders ORDER BY Amount DESC TOP 1"), {"1 | 120.5"},
              "largest order");
  Run(query,
      "UPDATE Orders SET Amount = Amount * 2 "
      "WHERE Customer IN (SELECT Id FROM Customers WHERE City = 'Shiraz')");
  Run(query, "DELETE FROM Orders WHERE Amount < 20");
  ok &=
      Check(Run(query, "SELECT Id, Customer, Amount FROM Orders ORDER BY Id"),
            {"1 | 1 | 120.5", "2 | 1 | 30", "3 | 2 | 150.5"}, "orders after the update and delete");
  Run(query, "ALTER TABLE Customers ADD Phone VARCHAR(20)");
  Run(query, "UPDATE Customers SET Phone = '041-555' WHERE City = 'Tabriz'");
  ok &= Check(Run(query,
                  "SELECT Name FROM Customers WHERE Phone IS NULL "
                  "UNION SELECT Name FROM Customers WHERE Name LIKE 'L%' ORDER BY Name"),
              {"Kaveh", "Laleh"}, "union");
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path = argc > 1 ? argv[1] : "norvik-sql-tour";
  std::filesystem::create_directories(path);
  try {
    TComponent owner;
    // A database component names a directory; queries find it by its name.
    auto* database = new TNORVIKDatabase(&owner);
    database->SetDatabaseName("Tour");
    database->SetDirectory(path);
    database->Open();
    auto* query = new TNORVIKQuery(&owner);
    query->SetDatabaseName("Tour");
    const bool ok = Tour(*query);
    query->Close();
    return ok ? 0 : 1;
  } catch (const ENORVIKEngineError& error) {
    std::printf("Engine error %u: %s\n", static_cast<unsigned>(error.ErrorCode()), error.what());
  } catch (const std::exception& error) {
    std::printf("Error: %s\n", error.what());
  }
  return 1;
}
