// The buttons send the raw text of the chosen messages to the host, which
// writes each to a private file and hands it to the capture program.
const HOST = "corvelle.oxcvthunderbirdaddon";

function notify(text) {
  browser.notifications.create({ type: "basic", title: "Corvelle", message: text });
}

// getRaw answers a binary string: one character a byte.
async function rawOf(id) {
  return btoa(await browser.messages.getRaw(id));
}

async function send(messageList) {
  const messages = [];
  for (const message of messageList) messages.push({ raw: await rawOf(message.id) });
  if (messages.length === 0) return;
  try {
    const answer = await browser.runtime.sendNativeMessage(HOST, { messages });
    if (answer.error) notify(answer.error);
    else if (answer.result !== 0)
      notify("Not every message could be handed to Corvelle (result " + answer.result + ").");
  } catch (error) {
    notify("Error sending messages to Corvelle.\n" + error.message);
  }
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
