// The buttons send the raw text of the chosen messages to the host, one
// message a native message, which writes each to a private file and hands it
// to the capture program.
const HOST = "corvelle.oxcvthunderbirdaddon";
// The host reads native messages of at most 64 MB; a message goes as base64
// inside a little JSON.
const FRAME_LIMIT = 64 * 1024 * 1024;
const FRAME_ROOM = 64;
const MAX_MESSAGE_BYTES = Math.floor((FRAME_LIMIT - FRAME_ROOM) / 4) * 3;

function notify(text) {
  browser.notifications.create({ type: "basic", title: "Corvelle", message: text });
}

function megabytes(bytes) {
  return (bytes / (1024 * 1024)).toFixed(1) + " MB";
}

function named(message) {
  return message.subject ? '"' + message.subject + '"' : "A message without subject";
}

// getRaw answers a binary string: one character a byte. Answers the text of
// what went wrong, or "" when the message was queued.
async function sendOne(message) {
  const raw = await browser.messages.getRaw(message.id);
  if (raw.length > MAX_MESSAGE_BYTES)
    return (
      named(message) + " is too large to hand to Corvelle: " + megabytes(raw.length) +
      ", at most " + megabytes(MAX_MESSAGE_BYTES) + "."
    );
  try {
    const answer = await browser.runtime.sendNativeMessage(HOST, { messages: [{ raw: btoa(raw) }] });
    if (answer.error) return named(message) + ": " + answer.error;
    if (answer.result !== 0) {
      const text = (answer.texts && answer.texts[0]) || "result " + answer.result;
      return named(message) + " was not handed to Corvelle. " + text;
    }
    return "";
  } catch (error) {
    return named(message) + ": error sending it to Corvelle.\n" + error.message;
  }
}

async function send(messageList) {
  const failures = [];
  for (const message of messageList) {
    const text = await sendOne(message);
    if (text) failures.push(text);
  }
  if (failures.length > 0) notify(failures.join("\n"));
}

browser.browserAction.onClicked.addListener(async (tab) => {
  let page = await browser.mailTabs.getSelectedMessages(tab.id);
  const chosen = [...page.messages];
  while (page.id) {
    page = await browser.messages.continueList(page.id);
    chosen.push(...page.messages);
  }
  await send(chosen);
});

browser.messageDisplayAction.onClicked.addListener(async (tab) => {
  const shown = await browser.messageDisplay.getDisplayedMessages(tab.id);
  await send(shown.messages || shown);
});
