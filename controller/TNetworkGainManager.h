#pragma once

#include <QWidget>

class TNetworkGainManager : public QWidget {
  Q_OBJECT
 public:
  explicit TNetworkGainManager(QWidget* parent = nullptr);
};
