// TCustomConnection: a component that connects to something datasets work through (the
// engine's database component derives from it). It owns the connected state, runs the
// connect and disconnect events around its descendant's DoConnect and DoDisconnect, and keeps
// the list of datasets that use it (datasets register while they use the connection).
#pragma once

#include <functional>
#include <vector>

#include "platform/data/component.h"

namespace norvik {

class TCustomConnection;
class TDataSet;

using TConnectionNotifyEvent = std::function<void(TCustomConnection& sender)>;

class TCustomConnection : public TComponent {
 public:
  explicit TCustomConnection(TComponent* owner = nullptr) : TComponent(owner) {}
  // Descendants disconnect in their own destructor (disconnecting calls their operations).
  ~TCustomConnection() override = default;

  bool Connected() const { return GetConnected(); }
  // BeforeConnect, DoConnect, AfterConnect (or the disconnect three). While loading the
  // value is only recorded, and Loaded connects.
  void SetConnected(bool value);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }

  int DataSetCount() const { return static_cast<int>(FDataSets.size()); }
  TDataSet* DataSets(int index) const { return FDataSets[index]; }
  void RegisterClient(TDataSet* dataSet);
  void UnRegisterClient(TDataSet* dataSet);

  TConnectionNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;

 protected:
  virtual bool GetConnected() const { return false; }
  virtual void DoConnect() {}
  virtual void DoDisconnect() {}
  void Loaded() override;
  bool StreamedConnected() const { return FStreamedConnected; }

 private:
  bool FStreamedConnected = false;
  std::vector<TDataSet*> FDataSets;
};

}  // namespace norvik
