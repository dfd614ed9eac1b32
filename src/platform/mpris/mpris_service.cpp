/*
 * Publishes the player on the session D-Bus under the MPRIS names through one virtual object.
 * MprisObject answers Properties calls from its stored state and the settings, forwards Raise,
 * Play, Pause, PlayPause and Stop to the command handler, and acknowledges the other methods
 * without effect. MprisService owns the object in a heap Impl. Its constructor registers the
 * object at the fixed path and claims a bus name, and its destructor undoes both when a name was
 * claimed. Publish stores the new state and signals only the properties whose values changed.
 */
#include "platform/mpris/mpris_service.h"

#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QVariantMap>

namespace vorel::platform {
namespace {

const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kRootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// Returned by introspect; it lists the same members and property types that handleMessage and
// Properties serve.
const char* const kIntrospection = R"(  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg name="Offset" type="x" direction="in"/></method>
    <method name="SetPosition"><arg name="TrackId" type="o" direction="in"/><arg name="Position" type="x" direction="in"/></method>
    <method name="OpenUri"><arg name="Uri" type="s" direction="in"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="read"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="read"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
)";

// Any status other than playing or paused reads "Stopped".
QString StatusText(MprisStatus status) {
  switch (status) {
    case MprisStatus::kPlaying:
      return QStringLiteral("Playing");
    case MprisStatus::kPaused:
      return QStringLiteral("Paused");
    case MprisStatus::kStopped:
      break;
  }
  return QStringLiteral("Stopped");
}

}  // namespace

class MprisObject : public QDBusVirtualObject {
 public:
  MprisObject(MprisSettings settings, MprisHandlers handlers)
      : settings_(std::move(settings)), handlers_(std::move(handlers)) {}

  QString introspect(const QString&) const override { return QString::fromLatin1(kIntrospection); }

  // A call with no interface is matched against the root interface and then the player; returning
  // false leaves the message unhandled by this object.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    const QString interface = message.interface();
    const QString member = message.member();
    if (interface == kPropertiesInterface) return HandleProperties(message, connection);
    if (interface.isEmpty() || interface == kRootInterface) {
      if (member == QLatin1String("Raise")) return Command(MprisCommand::kRaise, message, connection);
      if (member == QLatin1String("Quit")) return Reply(message, connection);  // CanQuit is false
    }
    if (interface.isEmpty() || interface == kPlayerInterface) {
      if (member == QLatin1String("Play")) return Command(MprisCommand::kPlay, message, connection);
      if (member == QLatin1String("Pause")) return Command(MprisCommand::kPause, message, connection);
      if (member == QLatin1String("PlayPause")) return Command(MprisCommand::kPlayPause, message, connection);
      if (member == QLatin1String("Stop")) return Command(MprisCommand::kStop, message, connection);
      // CanGoNext, CanGoPrevious and CanSeek are false, and no address scheme is
      // supported: these have no effect.
      for (const char* ignored : {"Next", "Previous", "Seek", "SetPosition", "OpenUri"}) {
        if (member == QLatin1String(ignored)) return Reply(message, connection);
      }
    }
    return false;
  }

  // The properties of `interface` with their values now.
  QVariantMap Properties(const QString& interface) const {
    // Root properties are constants from the settings. An unknown interface gives an empty map,
    // which Get turns into UnknownProperty and GetAll into an empty answer.
    if (interface == kRootInterface) {
      return {{QStringLiteral("CanQuit"), false},
              {QStringLiteral("CanRaise"), true},
              {QStringLiteral("HasTrackList"), false},
              {QStringLiteral("Identity"), QString::fromStdString(settings_.identity)},
              {QStringLiteral("DesktopEntry"), QString::fromStdString(settings_.desktopEntry)},
              {QStringLiteral("SupportedUriSchemes"), QStringList()},
              {QStringLiteral("SupportedMimeTypes"), QStringList()}};
    }
    if (interface == kPlayerInterface) {
      // Only PlaybackStatus and Metadata come from the state. The others are fixed except
      // Position, which is asked of the handler on every call and, being outside the changing set,
      // is never signalled by Publish.
      QVariantMap properties = ChangingPlayerProperties(state_);
      properties.insert({{QStringLiteral("Rate"), 1.0},
                         {QStringLiteral("Volume"), 1.0},
                         {QStringLiteral("Position"), static_cast<qlonglong>(Position())},
                         {QStringLiteral("MinimumRate"), 1.0},
                         {QStringLiteral("MaximumRate"), 1.0},
                         {QStringLiteral("CanGoNext"), false},
                         {QStringLiteral("CanGoPrevious"), false},
                         {QStringLiteral("CanPlay"), true},
                         {QStringLiteral("CanPause"), true},
                         {QStringLiteral("CanSeek"), false},
                         {QStringLiteral("CanControl"), true}});
      return properties;
    }
    return {};
  }

  // The published state becomes `next`; the properties that changed, if any.
  QVariantMap Update(const MprisState& next) {
    QVariantMap changed;
    // Both maps are built by the same function, so a track with the same number, title, artist and
    // length gives equal Metadata; e.g. going from Paused to Playing on the same track returns
    // only PlaybackStatus.
    const QVariantMap before = ChangingPlayerProperties(state_);
    const QVariantMap after = ChangingPlayerProperties(next);
    for (auto it = after.begin(); it != after.end(); ++it) {
      if (before.value(it.key()) != it.value()) changed.insert(it.key(), it.value());
    }
    // The state is stored even when nothing changed.
    state_ = next;
    return changed;
  }

 private:
  QVariantMap ChangingPlayerProperties(const MprisState& state) const {
    QVariantMap metadata;
    // Track number 0 means no track: the trackid is the MPRIS NoTrack path and no title, artist or
    // length is sent. Otherwise the id is trackPath, a slash and the number, e.g. track 3 gives
    // trackPath/3.
    const std::string trackId = state.track.number == 0
                                    ? "/org/mpris/MediaPlayer2/TrackList/NoTrack"
                                    : settings_.trackPath + "/" + std::to_string(state.track.number);
    metadata.insert(QStringLiteral("mpris:trackid"),
                    QVariant::fromValue(QDBusObjectPath(QString::fromStdString(trackId))));
    if (state.track.number != 0) {
      metadata.insert(QStringLiteral("xesam:title"), QString::fromStdString(state.track.title));
      // The artist goes out as a one-element list.
      metadata.insert(QStringLiteral("xesam:artist"),
                      QStringList{QString::fromStdString(state.track.artist)});
      // The length is included only when it is known.
      if (state.track.lengthMicroseconds) {
        metadata.insert(QStringLiteral("mpris:length"),
                        static_cast<qlonglong>(*state.track.lengthMicroseconds));
      }
    }
    return {{QStringLiteral("PlaybackStatus"), StatusText(state.status)},
            {QStringLiteral("Metadata"), metadata}};
  }

  std::int64_t Position() const {
    // Without a position handler the position reads 0.
    return handlers_.positionMicroseconds ? handlers_.positionMicroseconds() : 0;
  }

  static bool Reply(const QDBusMessage& message, const QDBusConnection& connection) {
    connection.send(message.createReply());
    return true;
  }

  bool Command(MprisCommand command, const QDBusMessage& message, const QDBusConnection& connection) {
    // A handler that returns false makes the call fail with the error name from the settings;
    // without a handler every command succeeds.
    if (handlers_.command && !handlers_.command(command)) {
      connection.send(message.createErrorReply(QString::fromStdString(settings_.busyError),
                                               QStringLiteral("Busy: a play or a download is waiting")));
      return true;
    }
    return Reply(message, connection);
  }

  bool HandleProperties(const QDBusMessage& message, const QDBusConnection& connection) const {
    const QList<QVariant> arguments = message.arguments();
    const QString interface = arguments.value(0).toString();
    // GetAll answers with the map itself (a{sv}), while Get wraps the single value in a D-Bus
    // variant. Calls with other argument counts fall through and are left unhandled.
    if (message.member() == QLatin1String("GetAll") && arguments.size() == 1) {
      connection.send(message.createReply(QVariant(Properties(interface))));
      return true;
    }
    if (message.member() == QLatin1String("Get") && arguments.size() == 2) {
      const QVariantMap properties = Properties(interface);
      const QString name = arguments.value(1).toString();
      if (!properties.contains(name)) {
        connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"),
                                                 QStringLiteral("No such property: ") + name));
      } else {
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(properties.value(name)))));
      }
      return true;
    }
    // Every property is read-only, so Set is refused whatever it names.
    if (message.member() == QLatin1String("Set")) {
      connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly"),
                                               QStringLiteral("The player's properties are read-only")));
      return true;
    }
    return false;
  }

  MprisSettings settings_;
  MprisHandlers handlers_;
  MprisState state_;
};

struct MprisService::Impl {
  MprisObject object;
  QString busName;
  // True only when the object is registered and a bus name is held.
  bool registered = false;

  Impl(MprisSettings settings, MprisHandlers handlers) : object(std::move(settings), std::move(handlers)) {}
};

MprisService::MprisService(MprisSettings settings, MprisHandlers handlers) {
  // The base name is built before the settings are moved into Impl.
  const QString base = QStringLiteral("org.mpris.MediaPlayer2.") + QString::fromStdString(settings.busSuffix);
  // Impl is created first, so registered() and the destructor work even without a bus, and the
  // object keeps a fixed address while it is registered.
  impl_ = std::make_unique<Impl>(std::move(settings), std::move(handlers));
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  if (!bus.registerVirtualObject(kObjectPath, &impl_->object, QDBusConnection::SingleNode)) return;
  // The plain name is tried first; if another process holds it, a name with .instance and this
  // process id is tried, e.g. base.instance1234.
  for (const QString& name : {base, base + QStringLiteral(".instance") + QString::number(::getpid())}) {
    if (bus.registerService(name)) {
      impl_->busName = name;
      impl_->registered = true;
      return;
    }
  }
  // Neither name could be claimed, so the object registration is undone and registered stays
  // false.
  bus.unregisterObject(kObjectPath);
}

MprisService::~MprisService() {
  // When registered is false nothing is left registered: either there was no session bus, or the
  // constructor already removed the object.
  if (!impl_->registered) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  bus.unregisterService(impl_->busName);
  bus.unregisterObject(kObjectPath);
}

bool MprisService::registered() const { return impl_->registered; }

std::string MprisService::busName() const { return impl_->busName.toStdString(); }

void MprisService::Publish(const MprisState& state) {
  const QVariantMap changed = impl_->object.Update(state);
  // No signal goes out without a bus name or when nothing changed.
  if (!impl_->registered || changed.isEmpty()) return;
  QDBusMessage signal =
      QDBusMessage::createSignal(kObjectPath, kPropertiesInterface, QStringLiteral("PropertiesChanged"));
  // PropertiesChanged carries the interface name, the changed values and an empty list of
  // invalidated names.
  signal << kPlayerInterface << changed << QStringList();
  QDBusConnection::sessionBus().send(signal);
}

}  // namespace vorel::platform
