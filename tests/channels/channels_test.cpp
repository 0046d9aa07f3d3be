// Method calls and the event-channel handshake through the in-process registry.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "channels/channel_registry.h"
#include "common/errors.h"
#include "common/json.h"
#include "support/run_sync.h"

using channels::ChannelRegistry;
using channels::EventChannel;
using channels::EventSink;
using channels::MethodChannel;
using ::testing::ElementsAre;

namespace {

// The handler for the success path answers with an object holding the method name and the
// arguments it was given, so the test can check that both arrived unchanged.
QCoro::Task<Json> echo(QString method, Json args) {
  co_return Json{{"method", method.toStdString()}, {"args", args}};
}

// Three phases in order: no handler registered yet, an echoing handler, then a handler that throws
// a different error for each method name.
TEST(MethodChannelTest, HandlerAnswersAndErrorsAreKeptApart) {
  ChannelRegistry registry;
  MethodChannel channel(registry, QStringLiteral("vpn_platform"));
  // Before any handler is set under the channel's name, a call fails with MissingHandlerError
  // rather than returning an empty answer.
  EXPECT_THROW(runSync(channel.invokeMethod(QStringLiteral("initialize"))), MissingHandlerError);

  // The handler is found by the same name the channel was built with; the later setMethodHandler
  // call under that name replaces this one.
  registry.setMethodHandler(QStringLiteral("vpn_platform"), echo);
  const Json answer = runSync(channel.invokeMethod(QStringLiteral("connect"), Json{{"a", 1}}));
  EXPECT_EQ(answer["method"], "connect");
  EXPECT_EQ(answer["args"]["a"], 1);

  // Each method name picks which exception the replacement handler throws, so each error kind can
  // be checked as it comes out of invokeMethod.
  registry.setMethodHandler(QStringLiteral("vpn_platform"),
                            [](QString method, Json) -> QCoro::Task<Json> {
                              if (method == u"missing")
                                throw MissingHandlerError(method, QStringLiteral("vpn_platform"));
                              if (method == u"engine")
                                throw PlatformError(QStringLiteral("E42"), QStringLiteral("boom"));
                              throw std::runtime_error("broken");
                              // Never reached; it makes the lambda a coroutine returning
                              // QCoro::Task<Json>.
                              co_return Json();
                            });
  // A MissingHandlerError thrown by the handler itself still reaches the caller as
  // MissingHandlerError.
  EXPECT_THROW(runSync(channel.invokeMethod(QStringLiteral("missing"))), MissingHandlerError);
  try {
    // The PlatformError keeps both its code and its message; FAIL catches the case where the call
    // returns without throwing.
    runSync(channel.invokeMethod(QStringLiteral("engine")));
    FAIL();
  } catch (const PlatformError& e) {
    EXPECT_EQ(e.code(), "E42");
    EXPECT_STREQ(e.what(), "boom");
  }
  // A plain std::runtime_error from the handler reaches the caller as a PlatformError, not as
  // std::runtime_error.
  EXPECT_THROW(runSync(channel.invokeMethod(QStringLiteral("other"))), PlatformError);
}

// Records what the stream handler's start and stop callbacks saw; sink keeps the latest EventSink
// so the test can push events the way the native side would.
struct NativeSide {
  int listens = 0;
  int cancels = 0;
  std::optional<EventSink> sink;
};

TEST(EventChannelTest, FirstListenStartsAndLastCancelStopsTheNativeSide) {
  ChannelRegistry registry;
  NativeSide native;
  // The stream handler is a pair of callbacks: the first runs when the native side is started and
  // receives the sink, the second runs when it is stopped.
  registry.setStreamHandler(QStringLiteral("vpn_platform/logs"), {[&](EventSink s) {
                                                                    ++native.listens;
                                                                    native.sink = s;
                                                                  },
                                                                  [&] { ++native.cancels; }});
  EventChannel channel(registry, QStringLiteral("vpn_platform/logs"));
  std::vector<int> a, b;
  int errors = 0;
  // Both listeners use broadcast streams of the same channel and share one native start, so
  // listens is still 1 after the second listen.
  auto subA = channel.receiveBroadcastStream().listen(
      [&](const Json& e) { a.push_back(e.get<int>()); }, [&](std::exception_ptr) { ++errors; });
  auto subB =
      channel.receiveBroadcastStream().listen([&](const Json& e) { b.push_back(e.get<int>()); });
  EXPECT_EQ(native.listens, 1);

  native.sink->success(1);
  // Only subA passed an error callback, so the error event counts once; subB has none and still
  // gets the events that follow.
  native.sink->error(QStringLiteral("bad"), QStringLiteral("bad event"));
  native.sink->success(2);  // an error event does not end the stream
  // Once subA cancels, event 3 reaches only subB, and the native side keeps running because subB
  // still listens.
  subA.cancel();
  native.sink->success(3);
  EXPECT_EQ(native.cancels, 0);
  subB.cancel();
  EXPECT_EQ(native.cancels, 1);
  native.sink->success(4);  // after the last cancel nothing is delivered
  // The sink reports itself inactive once the last listener has gone.
  EXPECT_FALSE(native.sink->isActive());

  // Trace: a got 1 and 2 before it cancelled, b got 1, 2 and 3, and 4 reached nobody.
  EXPECT_THAT(a, ElementsAre(1, 2));
  EXPECT_THAT(b, ElementsAre(1, 2, 3));
  EXPECT_EQ(errors, 1);

  // A listen after the native side stopped starts it again, so the start callback runs a second
  // time.
  auto again = channel.receiveBroadcastStream().listen([&](const Json&) {});
  EXPECT_EQ(native.listens, 2);
}

TEST(EventStreamTest, MapTurnsFailuresIntoErrorEventsAndGoesOn) {
  ChannelRegistry registry;
  std::optional<EventSink> sink;
  // The empty second member means there is no stop callback; this test sees stopping only through
  // isActive.
  registry.setStreamHandler(QStringLiteral("s"), {[&](EventSink s) { sink = s; }, {}});
  // map runs the function on each event; when it throws, the listener gets an error event for that
  // one event and the subscription goes on.
  auto mapped =
      EventChannel(registry, QStringLiteral("s")).receiveBroadcastStream().map([](const Json& e) {
        if (!e.is_number()) throw TypeError(QStringLiteral("not a number"));
        return e.get<int>() * 10;
      });
  std::vector<int> values;
  std::vector<std::string> errors;
  {
    // The subscription lives only inside this block, so destroying it at the closing brace is what
    // ends it.
    auto sub = mapped.listen([&](const int& v) { values.push_back(v); },
                             [&](std::exception_ptr e) {
                               try {
                                 // Rethrowing is how the message inside the exception_ptr is read.
                                 std::rethrow_exception(e);
                               } catch (const std::exception& x) {
                                 errors.push_back(x.what());
                               }
                             });
    sink->success(1);
    // "x" is not a number, so the map function throws and the error callback runs in place of the
    // value callback; event 2 is still mapped to 20.
    sink->success("x");
    sink->success(2);
  }
  EXPECT_THAT(values, ElementsAre(10, 20));
  EXPECT_THAT(errors, ElementsAre("not a number"));
  EXPECT_FALSE(sink->isActive());  // leaving the mapped stream cancels the channel
}

TEST(EventStreamTest, ListenerMayCancelItselfWhileEventsAreDelivered) {
  ChannelRegistry registry;
  std::optional<EventSink> sink;
  registry.setStreamHandler(QStringLiteral("s"), {[&](EventSink s) { sink = s; }, {}});
  auto stream = EventChannel(registry, QStringLiteral("s")).receiveBroadcastStream();
  // Declared before listen so that the listener can capture it by reference and cancel its own
  // subscription from inside the callback.
  channels::StreamSubscription sub;
  int seen = 0;
  sub = stream.listen([&](const Json&) {
    ++seen;
    // Cancelling during delivery keeps the second event from reaching this listener, so seen stays
    // at 1.
    sub.cancel();
  });
  sink->success(1);
  sink->success(2);
  EXPECT_EQ(seen, 1);
}

}  // namespace

namespace {

// A stream handler that counts the native side's starts and stops and keeps the newest sink.
class CountingNativeSide {
 public:
  // The handler is registered in the constructor and its lambdas capture this, so the object must
  // outlive any use of that handler by the registry.
  explicit CountingNativeSide(ChannelRegistry& registry, const char* channel = "s") {
    registry.setStreamHandler(QString::fromLatin1(channel), {[this](EventSink s) {
                                                               ++listens;
                                                               sink = s;
                                                               // The greeting is sent inside the start callback, so
                                                               // the listen that caused the start receives it
                                                               // before listen returns.
                                                               if (greeting) s.success(*greeting);
                                                             },
                                                             [this] { ++cancels; }});
  }
  int listens = 0;
  int cancels = 0;
  std::optional<EventSink> sink;
  std::optional<Json> greeting;  // sent to every new start at once
};

TEST(EventStreamTest, ListenersChangedDuringDeliveryTakeEffectAtOnce) {
  ChannelRegistry registry;
  CountingNativeSide native(registry);
  auto stream = EventChannel(registry, QStringLiteral("s")).receiveBroadcastStream();
  std::vector<std::string> seen;
  channels::StreamSubscription a, b, late;
  // a subscribes before b, so on each event a runs first and can change the listener set before
  // b's turn comes.
  a = stream.listen([&](const Json& e) {
    seen.push_back("a" + e.dump());
    if (e == 1) {
      b.cancel();  // b must not see this event any more
      // The late listener is added during event 1 but does not receive it; its first event is 2.
      late = stream.listen([&](const Json& x) { seen.push_back("late" + x.dump()); });
    }
  });
  b = stream.listen([&](const Json& e) { seen.push_back("b" + e.dump()); });
  native.sink->success(1);
  native.sink->success(2);
  // Trace: event 1 reaches only a, because b is cancelled in a's callback; event 2 reaches a and
  // late. The native side never restarts, because a stays subscribed throughout.
  EXPECT_THAT(seen, ElementsAre("a1", "a2", "late2"));
  EXPECT_EQ(native.listens, 1);
  EXPECT_EQ(native.cancels, 0);
}

TEST(EventStreamTest, LastListenerLeavingAndANewOneComingDuringDeliveryRestartsTheNativeSide) {
  ChannelRegistry registry;
  CountingNativeSide native(registry);
  auto stream = EventChannel(registry, QStringLiteral("s")).receiveBroadcastStream();
  std::vector<int> seen;
  channels::StreamSubscription sub;
  // Multiplying by ten tells the replacement listener's events apart from the first listener's.
  const auto onEvent = [&](const Json& e) { seen.push_back(e.get<int>() * 10); };
  sub = stream.listen([&](const Json& e) {
    seen.push_back(e.get<int>());
    sub.cancel();                  // the last listener leaves: the native side stops
    sub = stream.listen(onEvent);  // and a new first listener starts it again
  });
  // Copied before event 1, because the restart replaces native.sink with a new sink.
  auto firstSink = *native.sink;
  firstSink.success(1);
  // The stop and the restart both happen synchronously, while event 1 is being delivered.
  EXPECT_EQ(native.cancels, 1);
  EXPECT_EQ(native.listens, 2);
  EXPECT_FALSE(firstSink.isActive());
  firstSink.success(2);  // the stopped side's events go nowhere
  // Only the new sink reaches the replacement listener: 3 arrives as 30.
  native.sink->success(3);
  EXPECT_THAT(seen, ElementsAre(1, 30));
}

TEST(EventStreamTest, EndOfStreamEndsEverySubscriptionAndStopsTheNativeSide) {
  ChannelRegistry registry;
  CountingNativeSide native(registry);
  auto stream = EventChannel(registry, QStringLiteral("s")).receiveBroadcastStream();
  std::vector<std::string> seen;
  // The third argument to listen is the end-of-stream callback; the empty braces leave out the
  // error callback.
  auto a = stream.listen([&](const Json& e) { seen.push_back("a" + e.dump()); }, {},
                         [&] { seen.push_back("a done"); });
  // The mapped stream passes end of stream on to its own listener as well.
  auto mapped = stream.map([](const Json& e) { return e.get<int>() + 10; })
                    .listen([&](const int& v) { seen.push_back("m" + std::to_string(v)); }, {},
                            [&] { seen.push_back("m done"); });
  auto sink = *native.sink;
  sink.success(1);
  // End of stream runs the done callbacks in subscription order and stops the native side.
  sink.endOfStream();
  EXPECT_FALSE(sink.isActive());
  EXPECT_EQ(native.cancels, 1);
  sink.success(2);     // nothing after the end
  sink.endOfStream();  // nor a second end
  // Cancelling subscriptions that end of stream already closed does not stop the native side
  // again, so cancels stays 1.
  a.cancel();
  mapped.cancel();
  EXPECT_EQ(native.cancels, 1);
  EXPECT_THAT(seen, ElementsAre("a1", "m11", "a done", "m done"));

  // A later listener starts the native side afresh.
  auto again = stream.listen([&](const Json& e) { seen.push_back("again" + e.dump()); });
  EXPECT_EQ(native.listens, 2);
  native.sink->success(3);
  EXPECT_EQ(seen.back(), "again3");
}

TEST(EventStreamTest, AListenerThatFailsOnItsFirstEventLeavesNothingBehind) {
  ChannelRegistry registry;
  CountingNativeSide native(registry);
  // With a greeting set, the sink delivers an event during the start itself, so the listener's
  // callback throws inside listen.
  native.greeting = Json("hello");
  auto stream = EventChannel(registry, QStringLiteral("s")).receiveBroadcastStream();
  // The exception from that first delivery comes out of listen to the caller.
  EXPECT_THROW(stream.listen([](const Json&) { throw StateError(QStringLiteral("not ready")); }),
               StateError);
  // The failed listen holds nothing: the native side was told to stop, and starts again.
  EXPECT_EQ(stream.listenerCount(), 0);
  EXPECT_EQ(native.cancels, 1);
  std::vector<Json> seen;
  auto sub = stream.listen([&](const Json& e) { seen.push_back(e); });
  // The second listen starts the native side again and gets the greeting at once.
  EXPECT_EQ(native.listens, 2);
  EXPECT_THAT(seen, ElementsAre(Json("hello")));
}

TEST(EventStreamTest, AThrowingListenerIsLoggedAndTheOthersGoOnReceiving) {
  std::vector<std::pair<QString, QString>> lines;
  // The registry takes a log callback with a level and a message; failures in listener callbacks
  // are reported there instead of being thrown.
  ChannelRegistry registry([&](const QString& level, const QString& message) {
    lines.push_back({level, message});
  });
  CountingNativeSide native(registry);
  auto stream = EventChannel(registry, QStringLiteral("s")).receiveBroadcastStream();
  std::vector<std::string> seen;
  auto failing = stream.listen(
      [&](const Json& e) {
        seen.push_back("failing" + e.dump());
        throw StateError(QStringLiteral("listener broke"));
      },
      [](std::exception_ptr) { throw std::runtime_error("error handler broke"); }, [] { throw 7; });
  auto mapped =
      stream.map([](const Json& e) { return e.dump(); }).listen([&](const std::string& e) {
        seen.push_back("mapped" + e);
        throw StateError(QStringLiteral("mapped listener broke"));
      });
  auto steady = stream.listen([&](const Json& e) { seen.push_back("steady" + e.dump()); },
                              [&](std::exception_ptr) { seen.push_back("steady error"); },
                              [&] { seen.push_back("steady done"); });
  // Each event goes to every listener in subscription order, and a throw in one listener does not
  // stop the later ones from running.
  native.sink->success(1);
  native.sink->error(QStringLiteral("E1"), QStringLiteral("engine hiccup"));
  native.sink->success(2);
  native.sink->endOfStream();

  // The failing listener's error callback throws before it records anything, and the mapped
  // listener has no error callback, so only steady records the error event.
  EXPECT_THAT(seen, ElementsAre("failing1", "mapped1", "steady1", "steady error", "failing2",
                                "mapped2", "steady2", "steady done"));
  const auto line = [](const char* text) {
    return std::pair{QString("error"), QString("Stream listener failed: ") + text};
  };
  // Trace: event 1 logs two listener failures, the error event logs the failing error callback,
  // event 2 logs the two listener failures again, and end of stream logs the int thrown by the
  // done callback as "unknown error" because it has no text.
  EXPECT_THAT(lines, ElementsAre(line("listener broke"), line("mapped listener broke"),
                                 line("error handler broke"), line("listener broke"),
                                 line("mapped listener broke"), line("unknown error")));
  // Despite all the failures, end of stream stops the native side exactly once.
  EXPECT_EQ(native.cancels, 1);
}

}  // namespace
