// The button sends the active tab of every normal window to the host and
// shows each page's answer; the host does the rest.
const api = typeof browser !== "undefined" ? browser : chrome;
const HOST = "corvelle.oxcviexploreaddin";
// Chromium shows no notification without a picture.
const ICON = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=";

function notify(text) {
  api.notifications.create({ type: "basic", iconUrl: ICON, title: "Corvelle", message: text });
}

api.action.onClicked.addListener(async () => {
  try {
    const windows = await api.windows.getAll({ populate: true, windowTypes: ["normal"] });
    const pages = windows
      .filter((w) => w.state !== "minimized")
      .map((w) => w.tabs.find((t) => t.active))
      .filter((t) => t)
      .map((t) => ({ url: t.url || "", title: t.title || "" }));
    const answer = await api.runtime.sendNativeMessage(HOST, { pages });
    if (answer.error) notify(answer.error);
    for (const result of answer.results || []) notify(result.text);
  } catch (error) {
    notify("Error saving URL to Corvelle.\n" + error.message);
  }
});
