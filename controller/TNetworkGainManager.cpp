/*
 * Defines a constructor that only passes its parent on to QWidget.
 */
#include "controller/TNetworkGainManager.h"

TNetworkGainManager::TNetworkGainManager(QWidget* parent) : QWidget(parent) {}
