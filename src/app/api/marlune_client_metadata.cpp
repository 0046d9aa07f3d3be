// Gathering the installation facts and writing them as header fields.
#include "app/api/marlune_client_metadata.h"

namespace {

// The facts are taken by value, so the coroutine frame owns its own copy for as long as the task
// lives. The task never awaits anything, so it completes as soon as it is started.
QCoro::Task<MarluneClientMetadata> collectFrom(platform::SystemFacts facts) {
  co_return MarluneClientMetadata::fromPackageInfo(
      MarluneClientPackageInfo{facts.appName, facts.packageId, facts.appVersion, facts.buildNumber},
      facts);
}

// The first blank-separated word of the runtime's version text; the whole text when that is
// empty.
QString runtimeVersionWord(const QString& version) {
  // section() keeps the text before the first blank, so "6.7.2 (build)" gives "6.7.2". For a text
  // that begins with a blank, the first word is empty and the whole untrimmed text is returned.
  const QString word = version.section(u' ', 0, 0).trimmed();
  return word.isEmpty() ? version : word;
}

}  // namespace

MarluneClientMetadata::MarluneClientMetadata(QString client, QString packageName,
                                             QString appVersion, QString appBuild, QString platform,
                                             QString osVersion, QString cpuAbi, QString locale,
                                             QString runtimeVersion, QString buildMode,
                                             int processors)
    : client_(std::move(client)),
      packageName_(std::move(packageName)),
      appVersion_(std::move(appVersion)),
      appBuild_(std::move(appBuild)),
      platform_(std::move(platform)),
      osVersion_(std::move(osVersion)),
      cpuAbi_(std::move(cpuAbi)),
      locale_(std::move(locale)),
      runtimeVersion_(std::move(runtimeVersion)),
      buildMode_(std::move(buildMode)),
      processors_(processors) {}

QCoro::Task<MarluneClientMetadata> MarluneClientMetadata::collect(
    const platform::SystemInfo& systemInfo) {
  // collect() is not itself a coroutine: facts() is read when collect() is called, not when the
  // returned task is awaited.
  return collectFrom(systemInfo.facts());
}

QString MarluneClientMetadata::architectureName(const QString& qtArchitecture) {
  const QString& arch = qtArchitecture;
  if (arch == u"x86_64") return QStringLiteral("x64");
  if (arch == u"arm64" || arch == u"aarch64") return QStringLiteral("arm64");
  if (arch == u"i386") return QStringLiteral("ia32");
  return arch;
}

MarluneClientMetadata MarluneClientMetadata::fromPackageInfo(const MarluneClientPackageInfo& info,
                                                             const platform::SystemFacts& facts) {
  // An empty app name becomes "MarluneVPN". The ABI joins the OS name and the mapped architecture,
  // so "windows" with "x86_64" gives "windows_x64". The build mode is always "release".
  return MarluneClientMetadata(
      info.appName.isEmpty() ? QStringLiteral("MarluneVPN") : info.appName, info.packageName,
      info.version, info.buildNumber, facts.osName, facts.osVersion,
      facts.osName + u'_' + architectureName(facts.architecture), facts.locale,
      runtimeVersionWord(facts.runtimeVersion), QStringLiteral("release"), facts.processorCount);
}

MarluneHeaderMap MarluneClientMetadata::toHeaderFields() const {
  // The list constructor goes through set(); the eleven names differ, so all of them stay in this
  // order. The processor count is decimal text, so even "0" is never blank and never dropped.
  return MarluneHeaderMap{
      {QStringLiteral("X-Marlune-Client"), client_},
      {QStringLiteral("X-Marlune-Package"), packageName_},
      {QStringLiteral("X-Marlune-App-Version"), appVersion_},
      {QStringLiteral("X-Marlune-App-Build"), appBuild_},
      {QStringLiteral("X-Marlune-Platform"), platform_},
      {QStringLiteral("X-Marlune-OS-Version"), osVersion_},
      {QStringLiteral("X-Marlune-CPU-ABI"), cpuAbi_},
      {QStringLiteral("X-Marlune-Locale"), locale_},
      {QStringLiteral("X-Marlune-Runtime-Version"), runtimeVersion_},
      {QStringLiteral("X-Marlune-Build-Mode"), buildMode_},
      {QStringLiteral("X-Marlune-Processors"), QString::number(processors_)},
  };
}
